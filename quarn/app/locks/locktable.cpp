// Reading every lock with its verdict, and removing dead ones, each judged again inside the
// transaction that removes it.
#include "quarn/app/locks/locktable.h"

#include "quarn/app/host/hostdatabase.h"
#include "quarn/app/cli/terminaltable.h"

#include "quarn/data/schema.h"
#include "quarn/data/sqlconnection.h"

#include "platform/error.h"

#include <QHash>
#include <QMap>

namespace quarn::locktable {

using liveness::LockState;

namespace {
QString cellText(const platform::Variant &v)
{
    if (v.type() == platform::Variant::Type::DateTime)
        return v.dateTime().toDisplayString();
    return v.toTextOrEmpty();
}

// Project and user names as the lookup tables have them; the stored value where they do not.
class Names
{
public:
    // Keeps a reference, so the connection must outlive this object.
    explicit Names(data::SqlConnection &connection) : m_connection(connection) {}

    QString project(const platform::Variant &id)
    {
        // The text form of the id is both the cache key and the name shown when the lookup finds
        // nothing.
        const QString key = cellText(id);
        if (!m_projects.contains(key))
            m_projects.insert(key, lookup(QStringLiteral("select XMMC from AuditProject where XMID = ?"), id, key));
        return m_projects.value(key);
    }

    // Looks for an operator first, and for a student only when no operator name was found and the
    // id is a whole number. The id stays in front of the name: "1001" becomes "1001 name", or
    // plain "1001" when neither table knows it.
    QString user(const platform::Variant &id)
    {
        const QString key = cellText(id);
        if (!m_users.contains(key)) {
            QString name = lookup(QStringLiteral("select CZYMC from Operator where CZYID = ?"), key, QString());
            bool numeric = false;
            const qlonglong student = key.toLongLong(&numeric);
            if (name.isEmpty() && numeric)
                name = lookup(QStringLiteral("select name from edustudents where ID = ?"), std::int64_t(student), QString());
            // Stored even when no name was found, so an unknown id costs its lookups once and not
            // again for each lock.
            m_users.insert(key, name.isEmpty() ? key : QStringLiteral("%1 %2").arg(key, name));
        }
        return m_users.value(key);
    }

private:
    QString lookup(const QString &sql, const platform::Variant &value, const QString &otherwise)
    {
        // A missing id matches nothing, so no query is made for it.
        if (value.isNull() || value.isEmpty())
            return otherwise;
        try {
            const auto rs = m_connection.executeWithValues(sql, {value}).rows;
            // The state is tested before eof() and the field last, so a value is read only where
            // there is a row. A null name counts as not found.
            if (rs->state() != 0 && !rs->eof() && !rs->field(0).isNull())
                return rs->field(0).toTextOrEmpty();
        } catch (const platform::Error &) {
            // A lookup table that is missing or of another shape: the stored value is shown.
        }
        return otherwise;
    }

    data::SqlConnection &m_connection;
    QHash<QString, QString> m_projects, m_users;
};

// Taken from the schema's own list and built once, at the first call, so readRows() follows that
// list without a second copy of the names.
const QStringList &hostColumnNames()
{
    static const QStringList names = [] {
        QStringList n;
        for (const auto &c : data::hostColumns())
            n.append(QString::fromLatin1(c.name));
        return n;
    }();
    return names;
}

liveness::ServerView serverView(data::SqlConnection &connection)
{
    liveness::ServerView view;
    // Pid, role and application_name of every session: what the server shows every role.
    const auto sessions = connection
                              .executeWithValues(QStringLiteral(
                                  "select pid, usename::text, application_name from pg_stat_activity "
                                  "where datname = current_database() and usename is not null"))
                              .rows;
    // Pid, role and tag are joined into one key because a pid alone can be used again by a later
    // session, which would make a dead lock look live.
    for (; !sessions->eof(); sessions->moveNext())
        view.sessions.insert(liveness::ServerView::sessionKey(sessions->field(0).toInt64(), sessions->field(1).toTextOrEmpty(),
                                                              sessions->field(2).toTextOrEmpty()));
    const auto times = connection
                           // The moment the server's own verdict counts from (its start, or its
                           // promotion, see lockfunctions.cpp), in whole seconds rounded up so
                           // that a beat in that second counts as before it (not proven after).
                           .executeWithValues(QStringLiteral("select quarn_serving_since(), floor(extract(epoch from now()))::bigint"))
                           .rows;
    // Both times come from one statement and the server's clock, so the verdict's differences do
    // not depend on the clock of this machine.
    view.servingSince = times->field(0).toInt64();
    view.now = times->field(1).toInt64();
    return view;
}

// The rows, newest first (only those of `hostKey` when given), with the facts but not yet judged.
QList<Lock> readRows(data::SqlConnection &connection, const QString *hostKey = nullptr)
{
    // The host columns may be absent from the table, and naming an absent one would make the
    // select fail. Those left out here become nullopt facts, and a lock without the needed facts
    // is judged unknown. The set holds lower-case names, hence the toLower() below.
    const QSet<QString> present = data::logonInfoColumns(connection);
    // These four come first because the loop below reads them by position, 0 to 3; the host
    // columns follow and are found by name.
    QStringList columns{QStringLiteral("LoginTime"), QStringLiteral("Computer"), QStringLiteral("UserID"),
                        QStringLiteral("ProjID")};
    for (const QString &name : hostColumnNames())
        if (present.contains(name.toLower()))
            columns.append(name);
    QString sql = QStringLiteral("select %1 from LogonInfo").arg(columns.join(QStringLiteral(", ")));
    platform::VariantList values;
    if (hostKey) {
        // Without a HostKey column no row can carry the key, so the result is empty, which
        // sweepOnSqlite() takes as a lock already gone.
        if (!present.contains(QStringLiteral("hostkey")))
            return {};
        sql += QStringLiteral(" where HostKey = ?");
        values.append(*hostKey);
    }
    sql += QStringLiteral(" order by LoginTime desc");

    // The name caches live for one reading only, so a renamed user or project shows up at the next
    // one.
    Names names(connection);
    QList<Lock> locks;
    const auto rs = connection.executeWithValues(sql, values).rows;
    for (; !rs->eof(); rs->moveNext()) {
        // Values are collected in the order of `columns`, since fromRow() pairs the two lists by
        // index.
        platform::VariantList row;
        for (int i = 0; i < columns.size(); ++i)
            row.append(rs->field(i));
        Lock lock;
        lock.loginTime = cellText(row[0]);
        lock.computer = cellText(row[1]);
        lock.user = names.user(row[2]);
        lock.project = names.project(row[3]);
        lock.facts = liveness::HostFacts::fromRow(columns, row);
        locks.append(lock);
    }
    return locks;
}

// Builds one view of the machine or server and judges all the locks against it, so they share the
// same moment and the same set of sessions. It must follow readRows(), which leaves the verdicts
// at their default, unknown.
void judge(QList<Lock> &locks, data::SqlConnection &connection)
{
    if (connection.engine() == data::Engine::Sqlite) {
        // The path of the open database file is needed because a machine without a machine id is
        // named by that file's file system.
        const QString file =
            connection.executeWithValues(QString::fromLatin1(liveness::SqliteFileStatement)).rows->field(0).toTextOrEmpty();
        const liveness::LocalView view = liveness::LocalView::current(file);
        for (Lock &l : locks)
            l.verdict = liveness::judgeOnSqlite(l.facts, view);
    } else {
        const liveness::ServerView view = serverView(connection);
        for (Lock &l : locks)
            l.verdict = liveness::judgeOnPostgres(l.facts, view);
    }
}

// The keys whose every row is dead, in the order first seen.
QStringList deadKeys(const QList<Lock> &locks)
{
    // Removal goes by HostKey and takes all rows with that key, so one row that is not dead must
    // protect the others. If key A has a dead and an unknown row and key B two dead ones, the
    // result is B alone, listed once. Rows without a key cannot be addressed and are left out.
    QStringList keys;
    QSet<QString> notDead;
    for (const Lock &l : locks) {
        if (!l.facts.key)
            continue;
        if (l.verdict.state != LockState::Dead)
            notDead.insert(*l.facts.key);
        else if (!keys.contains(*l.facts.key))
            keys.append(*l.facts.key);
    }
    // Filtered only after the loop, because a live row may come after a dead one with the same
    // key.
    keys.removeIf([&](const QString &k) { return notDead.contains(k); });
    return keys;
}

// Adds up only the locks that stay. Dead ones are left to the callers, which put them under
// removed, busy or refused.
void count(SweepReport &report, const QList<Lock> &locks)
{
    for (const Lock &l : locks) {
        if (l.verdict.state == LockState::Live)
            ++report.live;
        else if (l.verdict.state == LockState::Unknown)
            ++report.unknown;
    }
}

// SQLite: the sweep's entry, with the removed locks the trigger recorded since `before`.
void journal(HostDatabase &database, const data::JournalContext &who, const QString &hostKey, std::int64_t rows,
             const platform::Variant &before)
{
    database.exec(QString::fromLatin1(data::journal::insertStatement()),
                  data::journal::entryValues(who, removalStatement(hostKey), rows, QString::fromLatin1(data::journal::SweepKind)));
    // Has to be read straight after the insert: last_insert_rowid() gives the latest insert on
    // this connection, and another one in between would attach the removed locks to the wrong
    // entry.
    const platform::Variant entry = database.scalar(QStringLiteral("select last_insert_rowid()"));
    database.exec(QString::fromLatin1(data::journal::attachStatement()), {entry, before});
}

QList<Lock> locksOf(const QList<Lock> &locks, const QString &key)
{
    QList<Lock> of;
    // A lock without a key never equals `key`, so it is never picked.
    for (const Lock &l : locks)
        if (l.facts.key == key)
            of.append(l);
    return of;
}

// SQLite: judged again and removed inside one short transaction that holds the write lock, so
// nothing changes between the two.
void sweepOnSqlite(HostDatabase &database, data::SqlConnection &connection, const data::JournalContext &who,
                   const QString &key, SweepReport &report)
{
    database.inTransaction([&] {
        // Read and judged afresh, because the verdict that chose this key was made outside the
        // transaction and the host may have renewed its row since.
        QList<Lock> rows = readRows(connection, &key);
        judge(rows, connection);
        // Goes on only if the key is still the one dead key among its rows; a single row that is
        // live or unknown stops the removal.
        if (rows.isEmpty() || deadKeys(rows) != QStringList{key}) {
            // These rows were dead at the first reading, so count() passed them over and they are
            // added now without being counted twice. What is not live counts as unknown here,
            // including a dead row kept back by another row of its key.
            for (const Lock &l : rows)
                l.verdict.state == LockState::Live ? ++report.live : ++report.unknown;
            return; // gone meanwhile, or no longer dead
        }
        // Must be read before the delete: it marks where the trigger's records for this removal
        // begin. Read afterwards, it would already include them.
        const platform::Variant before = database.scalar(QString::fromLatin1(data::journal::lastLockStatement()));
        const auto removed = database.exec(QStringLiteral("delete from LogonInfo where HostKey = ?"), {key});
        journal(database, who, key, removed, before);
        // Reached only when the delete and the journal entry have both gone through; an exception
        // from either skips it.
        report.removed += rows;
    });
}

// PostgreSQL: the server judges the lock again and removes it in its own short transaction
// (quarn_sweep_lock), journalled there as a sweep; rows another transaction holds are skipped.
void sweepOnPostgres(HostDatabase &database, const data::JournalContext &who, const QString &key, const QList<Lock> &rows,
                     SweepReport &report)
{
    // The module's name for the server's journal entry, set in the same statement.
    const QString state = database
                              .scalar(QStringLiteral("select quarn_sweep_lock(cast(? as text)) "
                                                     "from (select set_config('quarn.module', cast(? as text), false)) named"),
                                      {key, who.moduleName})
                              .toTextOrEmpty();
    // The report takes the rows of the earlier reading, as the server returns only a word. Any
    // other answer adds nothing to the report.
    if (state == QLatin1String("removed"))
        report.removed += rows;
    else if (state == QLatin1String("busy"))
        report.busy += rows;
    else if (state == QLatin1String("live"))
        report.live += int(rows.size());
    else if (state == QLatin1String("unknown"))
        report.unknown += int(rows.size());
}

// Every dead key (`everyDeadKey`), or those of `chosen` that are dead, removed as the sweep does.
SweepReport removeDeadKeys(const platform::ComPtr<data::SqlConnection> &shared, const data::JournalContext &who,
                       const QStringList &chosen, bool everyDeadKey)
{
    data::SqlConnection &connection = *shared;
    SweepReport report;
    HostDatabase database(shared);
    // This first reading only picks candidates. Each of them is judged again right before its
    // removal, here for SQLite or by the server for PostgreSQL.
    QList<Lock> locks = read(connection);
    if (!everyDeadKey) {
        const QSet<QString> wanted(chosen.cbegin(), chosen.cend());
        // Done before count(), so with chosen keys the live and unknown figures cover those keys
        // alone. Locks without a key cannot be chosen and drop out.
        locks.removeIf([&](const Lock &l) { return !l.facts.key || !wanted.contains(*l.facts.key); });
    }
    count(report, locks);
    const QStringList keys = deadKeys(locks);
    // The right to run the function is asked once, before the loop. Without it the dead locks are
    // reported as refused, and the sweep ends normally instead of failing at the first key.
    if (connection.engine() == data::Engine::PostgreSql
        && !database.scalar(QStringLiteral("select has_function_privilege('quarn_sweep_lock(text)', 'execute')")).boolean()) {
        // Only an administrator may remove another's lock.
        for (const QString &key : keys)
            report.refused += locksOf(locks, key);
        return report;
    }
    // Each lock on its own: one that is held elsewhere holds up no other.
    for (const QString &key : keys) {
        if (connection.engine() == data::Engine::Sqlite)
            sweepOnSqlite(database, connection, who, key, report);
        else
            sweepOnPostgres(database, who, key, locksOf(locks, key), report);
    }
    return report;
}
} // namespace

// Gives the text that the journal entry shows; the delete itself binds the key as a parameter.
// Quotes are doubled so that the text stays a valid statement: the key a'b appears as 'a''b'.
QString removalStatement(const QString &hostKey)
{
    QString quoted = hostKey;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("delete from LogonInfo where HostKey='%1'").arg(quoted);
}

QList<Lock> read(data::SqlConnection &connection)
{
    QList<Lock> locks = readRows(connection);
    judge(locks, connection);
    return locks;
}

SweepReport sweep(const platform::ComPtr<data::SqlConnection> &shared, const data::JournalContext &who, bool dryRun)
{
    if (!dryRun)
        return removeDeadKeys(shared, who, {}, true);
    // The dry run uses the same reading and the same deadKeys() as a real sweep, but stops before
    // any removal. `removed` then holds what would be deleted. Neither the right to remove nor
    // locks held by other transactions are looked at, so nothing is added to refused or busy.
    SweepReport report;
    report.dryRun = true;
    const QList<Lock> locks = read(*shared);
    count(report, locks);
    const QStringList keys = deadKeys(locks);
    for (const Lock &l : locks)
        if (l.facts.key && keys.contains(*l.facts.key))
            report.removed.append(l);
    return report;
}

// Keys whose locks turn out live or unknown are only counted and stay in the table; a key without
// any row leaves no trace in the report.
SweepReport removeDead(const platform::ComPtr<data::SqlConnection> &shared, const data::JournalContext &who,
                       const QStringList &hostKeys)
{
    return removeDeadKeys(shared, who, hostKeys, false);
}

QStringList format(const QList<Lock> &locks, int width)
{
    // The six columns stand in the order in which tableRows() fills its rows, so the two must be
    // changed together.
    const QList<terminal::Column> columns{
        {QStringLiteral("登录时间")},
        {QStringLiteral("状态")},
        {QStringLiteral("计算机"), false, true},
        {QStringLiteral("用户"), false, true},
        {QStringLiteral("项目"), false, true},
        {QStringLiteral("原因")},
    };
    constexpr int enoughForAReason = 24;
    return terminal::formatTable(columns, tableRows(locks), width, enoughForAReason);
}

// The names belong by position to the values in each row of records(): a field added here needs
// its value at the same place there.
QStringList recordKeys()
{
    return {QStringLiteral("loginTime"), QStringLiteral("state"), QStringLiteral("computer"),
            QStringLiteral("user"), QStringLiteral("project"), QStringLiteral("reason")};
}

// Meant for programs: the state is the fixed key, such as "garbage", and texts are passed on as
// stored, without the replacements that tableRows() makes for a terminal.
QList<QStringList> records(const QList<Lock> &locks)
{
    QList<QStringList> rows;
    for (const Lock &l : locks)
        rows.append({l.loginTime, liveness::stateKey(l.verdict.state), l.computer, l.user, l.project, l.verdict.why});
    return rows;
}

QList<QStringList> tableRows(const QList<Lock> &locks)
{
    using terminal::printable;
    QList<QStringList> rows;
    // Texts from the database go through printable(), since a control character in a computer or
    // user name could upset the terminal. The state and the reason are made by the liveness code
    // from fixed words and numbers, so they are used as they are.
    for (const Lock &l : locks)
        rows.append({printable(l.loginTime), liveness::stateText(l.verdict.state), printable(l.computer),
                     printable(l.user), printable(l.project), l.verdict.why});
    return rows;
}

QStringList formatSweep(const SweepReport &report, int width)
{
    QStringList lines;
    // Without this test an empty result would still print the table's headings.
    if (!report.removed.isEmpty())
        lines += format(report.removed, width);
    // Shared by both summaries. With two locks removed, one live and none unknown, the line reads
    // "已删除 2 个垃圾锁（在线 1 个、未知 0 个未动）". The figures count rows, not keys.
    const QString kept = QStringLiteral("（在线 %1 个、未知 %2 个未动）").arg(report.live).arg(report.unknown);
    if (report.dryRun)
        lines.append(QStringLiteral("演练：将删除 %1 个垃圾锁%2，未删除任何锁").arg(report.removed.size()).arg(kept));
    else
        lines.append(QStringLiteral("已删除 %1 个垃圾锁%2").arg(report.removed.size()).arg(kept));
    // Busy and refused locks are dead but still in the table, so they get lines of their own and
    // are part of neither figure above.
    if (!report.busy.isEmpty())
        lines.append(QStringLiteral("跳过 %1 个垃圾锁：它们正被另一事务占用，请稍后再清除").arg(report.busy.size()));
    if (!report.refused.isEmpty())
        lines.append(QStringLiteral("服务器拒绝删除 %1 个垃圾锁：只有管理员可以删除他人的登录锁").arg(report.refused.size()));
    return lines;
}

} // namespace quarn::locktable
