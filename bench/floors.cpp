// The listing and lookups run directly on sqlite3 and libpq, in each floor variant.
#include "floors.h"

#include "timing.h"

#include <QCollator>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>

namespace bench {

namespace {
// Shown when XMMC is null, which covers both a logon whose project has no row and a project row
// without a name.
const QString kProjectMissing = QStringLiteral("(项目未打开或可能已被删除)");
const QString kUserMissing = QStringLiteral("(该操作员可能已被删除)");
// The left join keeps logons whose project is gone. The readers go by position: Computer is column
// 0, UserID 2 and LoginTime 3 of LogonInfo, and XMMC is the last column, so the order of
// LogonInfo's first four columns matters.
const char kListing[] = "select LogonInfo.*,AuditProject.XMMC from LogonInfo left join AuditProject on "
                        "LogonInfo.ProjID=AuditProject.XMID order by AuditProject.XMMC";

[[noreturn]] void sqliteFailed(sqlite3 *db)
{
    // sqlite3_errmsg() describes the latest call on this connection, so this must run before any
    // other call on it.
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

sqlite3_stmt *prepare(sqlite3 *db, const std::string &sql)
{
    sqlite3_stmt *stmt = nullptr;
    // The length is passed in bytes. The caller owns the statement returned and has to finalize
    // it.
    if (sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        sqliteFailed(db);
    return stmt;
}

bool allDigits(const char *s, size_t n)
{
    // An empty id is not a number, so it goes to the operators. "1024" passes; "10a4" and "-5" do
    // not.
    if (n == 0)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// The statement text of a lookup, as the formatter writes it.
std::string lookupSql(bool numeric, const char *id, size_t n)
{
    std::string sql;
    if (numeric) {
        // The id goes in unquoted, which is why callers pass numeric only for an integer column
        // value or a text of digits.
        sql = "select name,academy from edustudents where ID=";
        sql.append(id, n);
        sql += ' ';
        return sql;
    }
    sql = "select CZYMC,CZYDM from Operator where CZYID='";
    // A quote within the id is doubled so that it does not end the literal: a'b becomes 'a''b'.
    for (size_t i = 0; i < n; ++i) {
        sql += id[i];
        if (id[i] == '\'')
            sql += '\'';
    }
    sql += "' ";
    return sql;
}

// second(first), a null column adding nothing; kUserMissing when there is no row.
QString userText(bool found, const char *first, size_t firstLen, const char *second, size_t secondLen)
{
    // A row that exists but has null columns is not missing: it gives "()".
    if (!found)
        return kUserMissing;
    std::string s;
    // Two more bytes for the parentheses. With first "A" and second "B" the result is "B(A)": a
    // student appears as academy(name), an operator as CZYDM(CZYMC).
    s.reserve(firstLen + secondLen + 2);
    s.append(second, secondLen);
    s += '(';
    s.append(first, firstLen);
    s += ')';
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The stored text is already "yyyy-mm-dd hh:mm:ss"; anything else is shown as stored.
QString timeText(const char *s, size_t n)
{
    static const char pattern[] = "dddd-dd-dd dd:dd:dd";
    // The length is tested first, so the loop never reads past the end of a shorter text. Only the
    // shape is checked, not whether month or hour is in range.
    bool fits = n == 19;
    for (size_t i = 0; fits && i < 19; ++i)
        fits = pattern[i] == 'd' ? (s[i] >= '0' && s[i] <= '9') : s[i] == pattern[i];
    // A text that fits is pure ASCII, so the simpler Latin-1 conversion gives the same string as
    // UTF-8 would.
    return fits ? QString::fromLatin1(s, 19) : QString::fromUtf8(s, qsizetype(n));
}

const char *text(sqlite3_stmt *stmt, int column, size_t &n)
{
    // The text is fetched before its length, because an integer column is converted to text by
    // this call and the byte count then refers to that text. The pointer holds only until the
    // statement is stepped, reset or finalized.
    const char *s = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    n = size_t(sqlite3_column_bytes(stmt, column));
    // A null column comes back as an empty text with length 0, so callers need no null check.
    return s ? s : "";
}

// `projectColumn`: where XMMC comes, after however many columns LogonInfo.* has (the host keeps
// columns of its own there).
void addListed(DisplayRows &rows, sqlite3_stmt *listing, int projectColumn)
{
    size_t n;
    // Adds project, computer and time but not the user. Each caller appends that itself, in the
    // same row order, so that index r means the same logon in all four vectors.
    if (sqlite3_column_type(listing, projectColumn) == SQLITE_NULL) {
        rows.project.push_back(kProjectMissing);
    } else {
        const char *project = text(listing, projectColumn, n);
        rows.project.push_back(QString::fromUtf8(project, qsizetype(n)));
    }
    const char *computer = text(listing, 0, n);
    rows.computer.push_back(QString::fromUtf8(computer, qsizetype(n)));
    const char *time = text(listing, 3, n);
    rows.time.push_back(timeText(time, n));
}
} // namespace

const std::vector<QString> &DisplayRows::column(int c) const
{
    switch (c) {
    case 0: return project;
    case 1: return user;
    case 2: return computer;
    // Column 3 is the time, and so is any other number.
    default: return time;
    }
}

DisplayRows sqliteFloor(sqlite3 *db, bool lookUpWhileListing)
{
    DisplayRows rows;
    // UserID of each row, as the lookup needs it: its text, and whether it reads as a number.
    std::vector<std::pair<std::string, bool>> users;
    auto lookUp = [&](const std::string &id, bool numeric) {
        // Prepared anew for each row, with the id written into the text: that is the cost this
        // variant measures. An id stored as an integer counts as numeric even where allDigits()
        // says no, as for -5.
        sqlite3_stmt *lookup = prepare(db, lookupSql(numeric || allDigits(id.data(), id.size()), id.data(), id.size()));
        // One step only: a second matching row would be ignored. SQLITE_DONE means no row and
        // leads to the missing-user text.
        const int found = sqlite3_step(lookup);
        if (found != SQLITE_ROW && found != SQLITE_DONE)
            sqliteFailed(db);
        size_t firstLen = 0, secondLen = 0;
        const char *first = found == SQLITE_ROW ? text(lookup, 0, firstLen) : "";
        const char *second = found == SQLITE_ROW ? text(lookup, 1, secondLen) : "";
        rows.user.push_back(userText(found == SQLITE_ROW, first, firstLen, second, secondLen));
        // Finalized only now, since `first` and `second` point into the statement until userText()
        // has copied them.
        sqlite3_finalize(lookup);
    };
    sqlite3_stmt *listing = prepare(db, kListing);
    int rc;
    while ((rc = sqlite3_step(listing)) == SQLITE_ROW) {
        addListed(rows, listing, sqlite3_column_count(listing) - 1);
        size_t n;
        const char *id = text(listing, 2, n);
        const bool numeric = sqlite3_column_type(listing, 2) == SQLITE_INTEGER;
        // Either way the users end up in listing order. The difference lies in when the lookups
        // run: between two steps of the open listing, or after it has been finished.
        if (lookUpWhileListing)
            lookUp(std::string(id, n), numeric);
        else
            users.emplace_back(std::string(id, n), numeric);
    }
    // The loop stops at anything but a row, so an error partway through is told from the normal
    // end here.
    if (rc != SQLITE_DONE)
        sqliteFailed(db);
    // Outside an explicit transaction this ends the listing's read transaction, so that each
    // lookup that follows opens its own.
    sqlite3_finalize(listing);
    for (const auto &[id, numeric] : users)
        lookUp(id, numeric);
    return rows;
}

DisplayRows sqliteJoined(sqlite3 *db)
{
    DisplayRows rows;
    // One statement does the work of the listing and the lookups. The two "is not null" columns
    // tell a missing row from one whose names are null, and the typeof test keeps an integer
    // UserID from matching an operator.
    sqlite3_stmt *joined = prepare(
        db, "select LogonInfo.*,AuditProject.XMMC,Operator.CZYMC,Operator.CZYDM,edustudents.name,"
            "edustudents.academy,Operator.CZYID is not null,edustudents.ID is not null from LogonInfo "
            "left join AuditProject on LogonInfo.ProjID=AuditProject.XMID "
            "left join Operator on typeof(LogonInfo.UserID)='text' and Operator.CZYID=LogonInfo.UserID "
            "left join edustudents on edustudents.ID=LogonInfo.UserID order by AuditProject.XMMC");
    int rc;
    while ((rc = sqlite3_step(joined)) == SQLITE_ROW) {
        // Counted from the end, so columns added to LogonInfo do no harm. If LogonInfo has 6
        // columns, the result has 13 and x is 6: XMMC is at 6, the operator's pair at 7 and 8, the
        // student's at 9 and 10, the found flags at 11 and 12.
        const int x = sqlite3_column_count(joined) - 7; // XMMC, then the six lookup columns
        addListed(rows, joined, x);
        // If both joins matched, the student wins.
        const bool student = sqlite3_column_int(joined, x + 6) != 0;
        const bool found = student || sqlite3_column_int(joined, x + 5) != 0;
        size_t firstLen = 0, secondLen = 0;
        const char *first = text(joined, student ? x + 3 : x + 1, firstLen);
        const char *second = text(joined, student ? x + 4 : x + 2, secondLen);
        rows.user.push_back(userText(found, first, firstLen, second, secondLen));
    }
    if (rc != SQLITE_DONE)
        sqliteFailed(db);
    sqlite3_finalize(joined);
    return rows;
}

DisplayRows pgJoined(pg_conn *conn)
{
    // A UserID of digits is a student's, any other an operator's, as in the lookups.
    PGresult *joined = PQexec(
        conn, "select LogonInfo.Computer,LogonInfo.LoginTime,AuditProject.XMMC,Operator.CZYMC,Operator.CZYDM,"
              "edustudents.name,edustudents.academy,Operator.CZYID is not null,edustudents.ID is not null,"
              "LogonInfo.UserID ~ '^[0-9]+$' from LogonInfo "
              "left join AuditProject on LogonInfo.ProjID=AuditProject.XMID "
              "left join Operator on LogonInfo.UserID !~ '^[0-9]+$' and Operator.CZYID=LogonInfo.UserID "
              "left join edustudents on edustudents.ID=case when LogonInfo.UserID ~ '^[0-9]{1,18}$' "
              "then LogonInfo.UserID::bigint end order by AuditProject.XMMC");
    // PQresultStatus() reports a null result as a fatal error, so this covers running out of
    // memory as well.
    if (PQresultStatus(joined) != PGRES_TUPLES_OK)
        throw std::runtime_error(std::string("libpq: ") + PQerrorMessage(conn));
    DisplayRows rows;
    // The pointers belong to `joined` and hold until PQclear(). A null column reads as an empty
    // text.
    const auto value = [joined](int r, int c) { return PQgetvalue(joined, r, c); };
    const auto length = [joined](int r, int c) { return size_t(PQgetlength(joined, r, c)); };
    for (int r = 0; r < PQntuples(joined); ++r) {
        rows.project.push_back(PQgetisnull(joined, r, 2) ? kProjectMissing
                                                         : QString::fromUtf8(value(r, 2), qsizetype(length(r, 2))));
        // Booleans arrive as the text "t" or "f". The flag comes from the UserID alone, so an id
        // of digits without a student is shown as missing and is not tried as an operator. Beyond
        // 18 digits the query compares with null instead of casting, which ends the same way.
        const bool student = value(r, 9)[0] == 't';
        const bool found = value(r, student ? 8 : 7)[0] == 't';
        // The name columns lie in pairs: 5 and 6 are name and academy, 3 and 4 are CZYMC and
        // CZYDM, the same order in which the lookups select them.
        const int first = student ? 5 : 3;
        rows.user.push_back(userText(found, value(r, first), length(r, first), value(r, first + 1), length(r, first + 1)));
        rows.computer.push_back(QString::fromUtf8(value(r, 0), qsizetype(length(r, 0))));
        rows.time.push_back(timeText(value(r, 1), length(r, 1)));
    }
    PQclear(joined);
    return rows;
}

bool sameRowsInAnyOrder(const DisplayRows &a, const DisplayRows &b)
{
    // For comparing variants whose statements differ: "order by XMMC" leaves the order of rows
    // with the same project open, so two correct results may list them differently.
    if (a.size() != b.size())
        return false;
    const auto sorted = [](const DisplayRows &d) {
        std::vector<std::array<QString, 4>> rows(d.size());
        for (size_t r = 0; r < d.size(); ++r)
            rows[r] = {d.project[r], d.computer[r], d.time[r], d.user[r]};
        // Rows compare by project, then computer, time and user. Repeated rows stay in, so a logon
        // listed twice on one side and once on the other is a difference.
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    return sorted(a) == sorted(b);
}

DisplayRows pgFloor(pg_conn *conn)
{
    auto failed = [conn] { throw std::runtime_error(std::string("libpq: ") + PQerrorMessage(conn)); };
    DisplayRows rows;
    // PQexec() collects the whole result before it returns, which leaves the connection free for
    // the lookups inside the loop below.
    PGresult *listing = PQexec(conn, kListing);
    if (PQresultStatus(listing) != PGRES_TUPLES_OK)
        failed();
    const int count = PQntuples(listing);
    // Taken from the end, as LogonInfo may have more columns than the four read here.
    const int project = PQnfields(listing) - 1; // XMMC, after LogonInfo.*
    for (int r = 0; r < count; ++r) {
        rows.project.push_back(PQgetisnull(listing, r, project)
                                   ? kProjectMissing
                                   : QString::fromUtf8(PQgetvalue(listing, r, project), PQgetlength(listing, r, project)));
        const char *id = PQgetvalue(listing, r, 2);
        const size_t idLen = size_t(PQgetlength(listing, r, 2));
        // Each row costs a full round trip to the server, and the server parses and plans the text
        // again each time.
        PGresult *lookup = PQexec(conn, lookupSql(allDigits(id, idLen), id, idLen).c_str());
        if (PQresultStatus(lookup) != PGRES_TUPLES_OK)
            failed();
        const bool found = PQntuples(lookup) > 0;
        rows.user.push_back(userText(found, found ? PQgetvalue(lookup, 0, 0) : "",
                                     found ? size_t(PQgetlength(lookup, 0, 0)) : 0,
                                     found ? PQgetvalue(lookup, 0, 1) : "",
                                     found ? size_t(PQgetlength(lookup, 0, 1)) : 0));
        // userText() has copied both texts by now; until then they point into this result.
        PQclear(lookup);
        rows.computer.push_back(QString::fromUtf8(PQgetvalue(listing, r, 0), PQgetlength(listing, r, 0)));
        rows.time.push_back(timeText(PQgetvalue(listing, r, 3), size_t(PQgetlength(listing, r, 3))));
    }
    PQclear(listing);
    return rows;
}

bool operator==(const DisplayRows &a, const DisplayRows &b)
{
    // Row order counts here, unlike in sameRowsInAnyOrder().
    return a.project == b.project && a.user == b.user && a.computer == b.computer && a.time == b.time;
}

namespace {
// The same two lookups as in lookupSql(), with a parameter in place of the id, so that one
// statement of each kind serves all rows.
const char kStudentShape[] = "select name,academy from edustudents where ID=?";
const char kOperatorShape[] = "select CZYMC,CZYDM from Operator where CZYID=?";

// Lets a Statement be finalized on each way out of a function, including a throw from
// sqliteFailed().
struct Finalize
{
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

void execSqlite(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        sqliteFailed(db);
}
} // namespace

DisplayRows sqlitePrepared(sqlite3 *db, bool oneSnapshot, bool eachAfterItsRow)
{
    DisplayRows rows;
    // Between "begin" and "commit" the listing and the lookups read from one snapshot. Without it,
    // a lookup made after the listing has ended opens a read transaction of its own.
    if (oneSnapshot)
        execSqlite(db, "begin");
    const Statement listing(prepare(db, kListing));
    const Statement student(prepare(db, kStudentShape));
    const Statement op(prepare(db, kOperatorShape));
    struct User { std::string id; bool numeric; };
    const auto lookUp = [&](const User &user) {
        // Chooses the statement by the same rule as sqliteFloor(), so both give the same users.
        const bool numeric = user.numeric || allDigits(user.id.data(), user.id.size());
        sqlite3_stmt *lookup = numeric ? student.get() : op.get();
        // An id of digits is bound as a number and must fit 64 bits, or std::stoll throws. A text
        // id is bound without a copy (SQLITE_STATIC), which works because `user` outlives the step
        // and the reset in this call.
        if (numeric)
            sqlite3_bind_int64(lookup, 1, std::stoll(user.id));
        else
            sqlite3_bind_text(lookup, 1, user.id.data(), int(user.id.size()), SQLITE_STATIC);
        const int found = sqlite3_step(lookup);
        if (found != SQLITE_ROW && found != SQLITE_DONE)
            sqliteFailed(db);
        size_t firstLen = 0, secondLen = 0;
        const char *first = found == SQLITE_ROW ? text(lookup, 0, firstLen) : "";
        const char *second = found == SQLITE_ROW ? text(lookup, 1, secondLen) : "";
        rows.user.push_back(userText(found == SQLITE_ROW, first, firstLen, second, secondLen));
        // A statement must be reset before it can be bound again. This comes after userText(),
        // since the reset invalidates the column texts.
        sqlite3_reset(lookup);
    };
    // As the floor: the listing runs to its end, then one lookup per row (or each lookup right
    // after its row).
    std::vector<User> users;
    int rc;
    while ((rc = sqlite3_step(listing.get())) == SQLITE_ROW) {
        addListed(rows, listing.get(), sqlite3_column_count(listing.get()) - 1);
        size_t n;
        const char *id = text(listing.get(), 2, n);
        User user{std::string(id, n), sqlite3_column_type(listing.get(), 2) == SQLITE_INTEGER};
        if (eachAfterItsRow)
            lookUp(user);
        else
            users.push_back(std::move(user));
    }
    if (rc != SQLITE_DONE)
        sqliteFailed(db);
    // Ends the listing's read while keeping the statement, as finalizing does in the floor.
    // Otherwise the lookups would run inside its still open read transaction.
    sqlite3_reset(listing.get());
    for (const User &user : users)
        lookUp(user);
    if (oneSnapshot)
        execSqlite(db, "commit");
    return rows;
}

DisplayRows pgPrepared(pg_conn *conn, bool pipelined)
{
    auto failed = [conn] { throw std::runtime_error(std::string("libpq: ") + PQerrorMessage(conn)); };
    // The result is cleared before a throw, which loses nothing: failed() takes the message from
    // the connection.
    auto command = [&](PGresult *r) {
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            failed();
    };
    // No parameter type is given, so the server infers it from the column compared with $1. That
    // is why the id can be sent as text even where ID is a number.
    command(PQprepare(conn, "bench_student", "select name,academy from edustudents where ID=$1", 1, nullptr));
    command(PQprepare(conn, "bench_operator", "select CZYMC,CZYDM from Operator where CZYID=$1", 1, nullptr));

    DisplayRows rows;
    PGresult *listing = PQexec(conn, kListing);
    if (PQresultStatus(listing) != PGRES_TUPLES_OK)
        failed();
    const int count = PQntuples(listing);
    const int project = PQnfields(listing) - 1; // XMMC, after LogonInfo.*
    // With `queue` the query is only sent and null is returned; its result has to be fetched later
    // with PQgetResult(). Without it the call waits for the result and hands it over for take() to
    // clear.
    auto send = [&](int r, bool queue) -> PGresult * {
        const char *id = PQgetvalue(listing, r, 2);
        const char *name = allDigits(id, size_t(PQgetlength(listing, r, 2))) ? "bench_student" : "bench_operator";
        if (!queue)
            return PQexecPrepared(conn, name, 1, &id, nullptr, nullptr, 0);
        if (!PQsendQueryPrepared(conn, name, 1, &id, nullptr, nullptr, 0))
            failed();
        return nullptr;
    };
    // Appends to rows.user in the order of the calls, so results must be taken in listing order.
    // It also clears the result it is given.
    auto take = [&](PGresult *lookup) {
        if (PQresultStatus(lookup) != PGRES_TUPLES_OK)
            failed();
        const bool found = PQntuples(lookup) > 0;
        rows.user.push_back(userText(found, found ? PQgetvalue(lookup, 0, 0) : "",
                                     found ? size_t(PQgetlength(lookup, 0, 0)) : 0,
                                     found ? PQgetvalue(lookup, 0, 1) : "",
                                     found ? size_t(PQgetlength(lookup, 0, 1)) : 0));
        PQclear(lookup);
    };
    if (pipelined) {
        // In batches: with every lookup sent before any result is read, both sides' socket
        // buffers fill up and neither reads.
        constexpr int kBatch = 500;
        if (PQenterPipelineMode(conn) != 1)
            failed();
        // A listing of 1200 rows goes out as 0 to 499, 500 to 999 and 1000 to 1199; an empty one
        // sends nothing. Waiting for the server thus happens about once per batch instead of once
        // per row.
        for (int from = 0; from < count; from += kBatch) {
            const int to = std::min(count, from + kBatch);
            for (int r = from; r < to; ++r)
                send(r, true);
            // Marks the end of the batch and flushes what is still buffered, so that the server
            // answers all of it before the reading below waits.
            if (PQpipelineSync(conn) != 1)
                failed();
            // A pipeline returns results in the order in which the queries were sent, so the r-th
            // result belongs to the r-th row.
            for (int r = from; r < to; ++r) {
                take(PQgetResult(conn));
                if (PGresult *end = PQgetResult(conn)) // each query's results end with a null
                    PQclear(end), failed();
            }
            // The sync point has a result of its own, with no null after it. It must be read here,
            // or the next batch would take it for its first lookup.
            PGresult *sync = PQgetResult(conn);
            const bool synced = PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
            PQclear(sync);
            if (!synced)
                failed();
        }
        // Succeeds only when every result has been read. The connection must be back in normal
        // mode for the PQexec() calls at the end.
        if (PQexitPipelineMode(conn) != 1)
            failed();
    } else {
        // One round trip per row, as in pgFloor(), but without parsing the lookup again.
        for (int r = 0; r < count; ++r)
            take(send(r, false));
    }
    // The users are complete by now. Each column is its own vector, so filling the other three
    // afterwards still lines up by row.
    for (int r = 0; r < count; ++r) {
        rows.project.push_back(PQgetisnull(listing, r, project)
                                   ? kProjectMissing
                                   : QString::fromUtf8(PQgetvalue(listing, r, project), PQgetlength(listing, r, project)));
        rows.computer.push_back(QString::fromUtf8(PQgetvalue(listing, r, 0), PQgetlength(listing, r, 0)));
        rows.time.push_back(timeText(PQgetvalue(listing, r, 3), size_t(PQgetlength(listing, r, 3))));
    }
    PQclear(listing);
    // Prepared names live as long as the session. Without this, a second run on the same
    // connection would fail at PQprepare() because the name is taken.
    command(PQexec(conn, "deallocate bench_student"));
    command(PQexec(conn, "deallocate bench_operator"));
    return rows;
}

namespace {
std::vector<QCollatorSortKey> keysOf(const std::vector<QString> &texts, const QLocale &locale)
{
    // One collator makes all keys, since sort keys compare meaningfully only when locale and
    // options are the same.
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (const QString &t : texts)
        keys.push_back(collator.sortKey(t));
    return keys;
}

// Sorted row order and its inverse; the result is used so that nothing is optimised away.
int sortByKeys(const std::vector<QCollatorSortKey> &keys)
{
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so texts with equal keys, such as "abc" and "ABC", keep their original order.
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    std::vector<int> rowOf(keys.size());
    // For the texts c, a, b the order is 1, 2, 0 and its inverse 2, 0, 1: text 0 stands in row 2,
    // which is then the value returned.
    for (size_t row = 0; row < order.size(); ++row)
        rowOf[size_t(order[row])] = int(row);
    return rowOf.empty() ? 0 : rowOf.front();
}
} // namespace

double keysAndSortMs(const std::vector<QString> &texts, const QLocale &locale)
{
    volatile int sink = 0;
    // Key making runs inside the timed call, so the figure covers both steps. Writing to the
    // volatile `sink` keeps the compiler from dropping the work.
    const double ms = timeMs([&] { sink = sortByKeys(keysOf(texts, locale)); });
    (void)sink;
    return ms;
}

double sortOnlyMs(const std::vector<QString> &texts, const QLocale &locale)
{
    // Made before the clock starts, so that only the sort and the inverse are timed. The
    // difference from keysAndSortMs() is roughly the cost of the keys.
    const auto keys = keysOf(texts, locale);
    volatile int sink = 0;
    const double ms = timeMs([&] { sink = sortByKeys(keys); });
    (void)sink;
    return ms;
}

} // namespace bench
