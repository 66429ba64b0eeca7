// The connection on every engine: value types, date-time columns, buffered rows, errors, and
// the one-statement rule. PostgreSQL cases run when LOGONSPY_TEST_PG_URL names a server.
#include "quarn/data/errorcodes.h"
#include "quarn/data/sqlformatter.h"
#include "quarn/data/waitbounds.h"

#include "support/testdb.h"

#include "platform/error.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <functional>
#include <limits>
#include <vector>

using platform::DateTime;
using platform::Variant;
using quarn::data::Engine;

namespace {
constexpr auto Text = host::IDatabaseConnection::Text;

// Returns the whole error, so that tests can look at its number, source and text. When f raises
// nothing the number is 0, which the checks for a particular or non-zero number then report.
platform::Error errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const platform::Error &e) {
        return e;
    }
    return platform::Error(0, {}, QStringLiteral("(no error)"));
}

// The last argument is in microseconds, so half a second is 500000.
DateTime at(int y, int mo, int d, int h, int mi, int s, int us = 0)
{
    DateTime t;
    t.year = y;
    t.month = std::int8_t(mo);
    t.day = std::int8_t(d);
    t.hour = std::int8_t(h);
    t.minute = std::int8_t(mi);
    t.second = std::int8_t(s);
    t.microsecond = us;
    return t;
}

// Runs each test once for every engine in TestDatabase::engines(), with a database made anew for
// it. Statements under test go through connection, while db prepares the tables and looks at what
// is left in them. Being declared after db, connection is released before it.
class Connection : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once and the test body is not run, so no test meets the
        // null db and connection.
        if (const QString why = TestDatabase::unavailableReason(GetParam()); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        db = std::make_unique<TestDatabase>(GetParam());
        connection = db->provider()->connection();
    }

    bool sqlite() const { return GetParam() == Engine::Sqlite; }
    platform::ComPtr<platform::IRecordset> run(const QString &sql) { return connection->execute(sql, Text); }
    // For queries that return a row set. One without rows gives a default Variant, so that nothing
    // is read past the end.
    Variant single(const QString &sql)
    {
        const auto rs = run(sql);
        if (rs->eof())
            return Variant();
        return rs->field(0);
    }
    QString expectedSource() const { return QStringLiteral("DatabaseConnection(%1)").arg(db->provider()->displayUrl()); }

    std::unique_ptr<TestDatabase> db;
    platform::ComPtr<host::IDatabaseConnection> connection;
};

INSTANTIATE_TEST_SUITE_P(Engines, Connection, ::testing::ValuesIn(TestDatabase::engines()), TestDatabase::paramName);
} // namespace

TEST_P(Connection, ValuesComeWithTheirTypes)
{
    if (sqlite()) {
        db->exec(QStringLiteral("create table v (i integer, r real, t text, n text, b blob, d datetime)"));
        // 9000000000 does not fit 32 bits, and the blob begins with a zero byte, so a cell read as
        // a C string would come back empty.
        db->exec(QStringLiteral("insert into v values (9000000000, 2.5, '中文 text', null, x'00ff41', '2009-09-22 01:27:05')"));
    } else {
        db->exec(QStringLiteral("create table v (i bigint, r double precision, t text, n text, b bytea, d timestamp)"));
        db->exec(QStringLiteral("insert into v values (9000000000, 2.5, '中文 text', null, decode('00ff41', 'hex'), "
                                "'2009-09-22 01:27:05')"));
    }
    const auto rs = run(QStringLiteral("select i, r, t, n, b, d from v"));
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->field(QStringLiteral("i")), Variant(std::int64_t(9000000000)));
    EXPECT_EQ(rs->field(QStringLiteral("r")), Variant(2.5));
    EXPECT_EQ(rs->field(QStringLiteral("t")), Variant(QStringLiteral("中文 text")));
    EXPECT_TRUE(rs->field(QStringLiteral("n")).isNull());
    // The explicit length 3 is needed because the literal's first byte is zero, where a length
    // taken from the text would stop.
    EXPECT_EQ(rs->field(QStringLiteral("b")), Variant(QByteArray("\x00\xff\x41", 3)));
    EXPECT_EQ(rs->field(QStringLiteral("d")), Variant(at(2009, 9, 22, 1, 27, 5)));
    rs->moveNext();
    EXPECT_TRUE(rs->eof());
}

TEST_P(Connection, WholeNumbersComeWholeUpToTheirBounds)
{
    // The last value, 2147483648, is one above the largest signed 32-bit number.
    for (const std::int64_t v : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                                 std::int64_t(-1), std::int64_t(0), std::int64_t(2147483648)}) {
        // The number is cast from quoted text because a bare minimum would be read as a minus sign
        // before 9223372036854775808, which is itself too large for 64 bits. The cast also makes
        // PostgreSQL send small values such as 0 as bigint instead of integer.
        const QString sql = QStringLiteral("select cast('%1' as bigint)").arg(v);
        EXPECT_EQ(single(sql), Variant(v)) << sql.toStdString();
    }
}

TEST_P(Connection, OnlyDateTimeColumnsGiveDateTimes)
{
    // A workstation may well be named like a date; deletion compares that text exactly.
    db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('2024-01-01 10:00', 1, 'A01', '2024-01-01 10:00:00')"));
    // The half second must survive the reading, as 500000 microseconds.
    db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('PC2', 1, 'A02', '2009-09-22 01:27:05.5')"));
    // Digits sort before letters, so the workstation named like a date comes first and PC2 second.
    const auto rs = run(QStringLiteral("select Computer, LoginTime from LogonInfo order by Computer"));
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->field(QStringLiteral("Computer")), Variant(QStringLiteral("2024-01-01 10:00")));
    EXPECT_EQ(rs->field(QStringLiteral("LoginTime")), Variant(at(2024, 1, 1, 10, 0, 0)));
    rs->moveNext();
    EXPECT_EQ(rs->field(QStringLiteral("LoginTime")), Variant(at(2009, 9, 22, 1, 27, 5, 500000)));

    run(QStringLiteral("delete from LogonInfo where Computer='2024-01-01 10:00'"));
    EXPECT_EQ(db->rows(QStringLiteral("select Computer from LogonInfo")), QList<QStringList>{{QStringLiteral("PC2")}});
}

TEST_P(Connection, DateTimeColumnValueThatIsNoDateStaysText)
{
    // SQLite stores such texts in a date-time column as they are, even 30 February or hour 25.
    // PostgreSQL refuses those on insert, but its timestamps can hold the two infinities, which
    // have no calendar date.
    const QStringList values = sqlite() ? QStringList{QStringLiteral("yesterday"), QStringLiteral("2024-02-30"), QString(""),
                                                      QStringLiteral("2024-01-01 25:00:00")}
                                        : QStringList{QStringLiteral("infinity"), QStringLiteral("-infinity")};
    for (const QString &value : values) {
        // single() reads the first row, so the value of the round before has to go first.
        db->exec(QStringLiteral("delete from LogonInfo"));
        db->exec(QStringLiteral("insert into LogonInfo(Computer, LoginTime) values ('PC', '%1')").arg(value));
        EXPECT_EQ(single(QStringLiteral("select LoginTime from LogonInfo")), Variant(value)) << value.toStdString();
    }
}

TEST_P(Connection, TimesAreNotMovedByTheMachineZone)
{
    // TZ belongs to the whole process, so the old value is kept and put back for the tests that
    // follow.
    const QByteArray oldTz = qgetenv("TZ");
    // Shanghai is eight hours ahead of UTC, so a conversion would show plainly: 01:27:05 would
    // become 09:27:05, or 17:27:05 on the day before.
    qputenv("TZ", "Asia/Shanghai");
    // Makes the C library take up the changed TZ now.
    tzset();
    db->exec(QStringLiteral("insert into LogonInfo(Computer, LoginTime) values ('PC', '2009-09-22 01:27:05')"));
    // A fresh connection, opened under the other zone.
    const auto provider = quarn::data::DataProvider::open(db->url());
    const Variant read = provider->connection()->execute(QStringLiteral("select LoginTime from LogonInfo"), Text)->field(0);
    // A null value means that TZ was not set. It is removed again rather than set to an empty
    // text, which on Linux selects UTC instead of the system's zone.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
    EXPECT_EQ(read, Variant(at(2009, 9, 22, 1, 27, 5)));
}

TEST_P(Connection, RowsStayCompleteWhileFurtherStatementsRun)
{
    constexpr int rows = 300;
    for (int i = 0; i < rows; ++i) {
        // arg() replaces each %1 in the text, so round 7 stores PC7 with user U7, and the next
        // insert gives operator U7 the code code7.
        db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('PC%1', 1, 'U%1', '2024-01-01 10:00:00')").arg(i));
        db->exec(QStringLiteral("insert into Operator values ('U%1', 'name%1', 'code%1')").arg(i));
    }
    const auto formatter = quarn::data::SqlFormatter::create();
    // The left join keeps every LogonInfo row even where no project matches, so the listing does
    // not depend on any project being there.
    const auto listing = run(QStringLiteral("select LogonInfo.*,AuditProject.XMMC from LogonInfo left join AuditProject "
                                            "on LogonInfo.ProjID=AuditProject.XMID order by AuditProject.XMMC"));
    int seen = 0, found = 0;
    for (listing->moveFirst(); !listing->eof(); listing->moveNext(), ++seen) {
        // Each lookup runs on the same connection while the listing is only partly read. If it
        // disturbed the listing, rows would go missing or carry the wrong user.
        const auto lookup = run(formatter->formatSql(QStringLiteral("select CZYMC,CZYDM from Operator where CZYID='%s' "),
                                                     {listing->field(QStringLiteral("UserID"))}));
        // mid(1) cuts the leading U, so user U7 must lead to code7. That ties each lookup to the
        // listing row it was made for.
        if (!lookup->eof() && lookup->field(1).toText() == QStringLiteral("code") + listing->field(QStringLiteral("UserID")).toText().mid(1))
            ++found;
    }
    EXPECT_EQ(seen, rows);
    EXPECT_EQ(found, rows);
}

// A listing ordered by a column repeats its texts row after row: each run of equal texts is held
// once, which is what keeps a 100,000-row refresh within its memory.
TEST_P(Connection, EqualTextsInConsecutiveRowsShareOneCopy)
{
    for (const char *computer : {"PC-A", "PC-A", "PC-B", "电脑", "电脑"})
        db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('%1', 1, 'U1', '2024-01-01 10:00:00')")
                     .arg(QString::fromUtf8(computer)));
    const auto rs = run(QStringLiteral("select Computer from LogonInfo"));
    // All five values are kept alive together, so equal pointers below mean shared storage and not
    // an address used again after being freed.
    std::vector<Variant> cells;
    for (rs->moveFirst(); !rs->eof(); rs->moveNext())
        cells.push_back(rs->field(0));
    ASSERT_EQ(cells.size(), 5u);
    // The addresses of the characters are compared, not the characters. Rows 0 and 1 share one
    // copy, row 2 starts another, and rows 3 and 4 show the same for text outside ASCII.
    EXPECT_EQ(cells[0].text().constData(), cells[1].text().constData());
    EXPECT_NE(cells[1].text().constData(), cells[2].text().constData());
    EXPECT_EQ(cells[3].text().constData(), cells[4].text().constData());
    EXPECT_EQ(cells[4].text(), QStringLiteral("电脑"));
}

TEST_P(Connection, StatementWithoutRowsGivesAClosedRecordset)
{
    const auto rs = run(QStringLiteral("insert into Operator values ('A01', 'n', 'c')"));
    EXPECT_EQ(rs->state(), platform::IRecordset::Closed);
    // A query that finds nothing is still open, merely at its end. Closed is for statements that
    // have no result columns at all, such as the insert above.
    EXPECT_EQ(run(QStringLiteral("select * from Operator where CZYID='none'"))->state(), platform::IRecordset::Open);
}

TEST_P(Connection, FailingStatementsReportTheEngine)
{
    // sqliteText need only occur in the description, while pgText must be the whole of it.
    struct Case
    {
        const char *name;
        QString sql;
        int sqliteCode;
        const char *sqliteText;
        const char *pgText;
    };
    // SQLite gives its general error code 1 in all three cases, so only the text tells them apart.
    // PostgreSQL folds unquoted names to lower case, which is why NoSuchTable is reported as
    // nosuchtable.
    const Case cases[] = {
        {"missing table", QStringLiteral("select * from NoSuchTable"), 1, "no such table: NoSuchTable",
         "relation \"nosuchtable\" does not exist (SQLSTATE 42P01)"},
        {"syntax", QStringLiteral("selec 1"), 1, "syntax error", "syntax error at or near \"selec\" (SQLSTATE 42601)"},
        {"missing column", QStringLiteral("select NoColumn from LogonInfo"), 1, "no such column: NoColumn",
         "column \"nocolumn\" does not exist (SQLSTATE 42703)"},
    };
    for (const Case &c : cases) {
        const auto e = errorOf([&] { run(c.sql); });
        EXPECT_EQ(e.source(), expectedSource()) << c.name;
        // On SQLite the error's number is the engine's own code. On PostgreSQL it is DatabaseError
        // in each case, and the SQLSTATE stands in the description.
        if (sqlite()) {
            EXPECT_EQ(e.number(), c.sqliteCode) << c.name;
            EXPECT_TRUE(e.description().contains(QString::fromUtf8(c.sqliteText))) << c.name << ": " << e.what();
        } else {
            EXPECT_EQ(e.number(), quarn::data::errc::DatabaseError) << c.name;
            EXPECT_EQ(e.description(), QString::fromUtf8(c.pgText)) << c.name << ": " << e.what();
        }
    }
    // The connection goes on working after a failure.
    EXPECT_TRUE(run(QStringLiteral("select * from LogonInfo"))->eof());
}

TEST_P(Connection, SecondStatementInOneTextNeverRuns)
{
    db->exec(QStringLiteral("insert into LogonInfo(Computer) values ('PC1')"));
    db->exec(QStringLiteral("insert into LogonInfo(Computer) values ('PC2')"));
    // The first text is what a value holding a quote would make of a delete if pasted in
    // unescaped. The others vary what comes first and what stands between the two statements: a
    // blank, nothing, or a line break and a comment.
    const QString texts[] = {
        QStringLiteral("delete from LogonInfo where Computer='x'; delete from LogonInfo;--'"),
        QStringLiteral("select 1; delete from LogonInfo"),
        QStringLiteral("delete from LogonInfo where Computer='PC1';delete from LogonInfo"),
        QStringLiteral("select 1;\n/* comment */ delete from LogonInfo -- the end"),
    };
    // The whole text must fail, its first statement included. In the third case a count of 1 would
    // mean that the first delete had run, and 0 that both had.
    for (const QString &sql : texts) {
        const auto e = errorOf([&] { run(sql); });
        EXPECT_NE(e.number(), 0) << sql.toStdString();
        EXPECT_FALSE(e.description().isEmpty()) << sql.toStdString();
        EXPECT_EQ(db->rows(QStringLiteral("select count(*) from LogonInfo")), QList<QStringList>{{QStringLiteral("2")}})
            << sql.toStdString();
    }
    // A closing semicolon, blanks or a comment after the one statement are fine.
    EXPECT_EQ(single(QStringLiteral("select count(*) from LogonInfo;")), Variant(std::int64_t(2)));
    EXPECT_EQ(single(QStringLiteral("select count(*) from LogonInfo ;  -- counted\n ")), Variant(std::int64_t(2)));
}

TEST_P(Connection, FormattedTextStaysInsideItsLiteral)
{
    db->exec(QStringLiteral("insert into LogonInfo(Computer) values ('PC1')"));
    // SQL writes one quote as two and C++ writes one backslash as two, so the stored name is
    // O'Brien followed by a single backslash.
    db->exec(QStringLiteral("insert into LogonInfo(Computer) values ('O''Brien\\')"));
    const auto formatter = quarn::data::SqlFormatter::create();
    // The quote has to reach the engine doubled. The whole text is then one literal that equals no
    // Computer, and both rows stay.
    const QString hostile = QStringLiteral("x'; delete from LogonInfo;--");
    run(formatter->formatSql(QStringLiteral("delete from LogonInfo where Computer='%s'"), {Variant(hostile)}));
    EXPECT_EQ(db->rows(QStringLiteral("select count(*) from LogonInfo")), QList<QStringList>{{QStringLiteral("2")}});
    // A trailing backslash is an ordinary character (standard strings on PostgreSQL).
    run(formatter->formatSql(QStringLiteral("delete from LogonInfo where Computer='%s'"),
                             {Variant(QStringLiteral("O'Brien\\"))}));
    // The second delete found its row, so quote and backslash both arrived exactly as stored.
    EXPECT_EQ(db->rows(QStringLiteral("select Computer from LogonInfo")), QList<QStringList>{{QStringLiteral("PC1")}});
}

TEST_P(Connection, RefusesWhatItCannotRunFaithfully)
{
    // kind goes to execute() as its second argument, and says is a part of the expected
    // description.
    struct Case
    {
        const char *name;
        QString sql;
        int kind;
        std::int32_t number;
        const char *says;
    };
    // The first text is a valid delete, so its kind alone is the reason for refusing it. The NUL
    // character would end the statement early if it were passed on as a C string, and a text of
    // blanks counts as empty.
    const Case cases[] = {
        {"command kind", QStringLiteral("delete from LogonInfo"), 2, quarn::data::errc::BadArguments, "command kind 2"},
        {"NUL character", QStringLiteral("delete from LogonInfo where Computer='a") + QChar(0) + QStringLiteral("'"), Text,
         quarn::data::errc::CommandTextRefused, "NUL"},
        {"empty", QStringLiteral("  "), Text, quarn::data::errc::CommandTextRefused, "empty"},
    };
    // This row would be gone if the delete of the first case ran in spite of its kind.
    db->exec(QStringLiteral("insert into LogonInfo(Computer) values ('a')"));
    for (const Case &c : cases) {
        const auto e = errorOf([&] { connection->execute(c.sql, c.kind); });
        EXPECT_EQ(e.number(), c.number) << c.name << ": " << e.what();
        EXPECT_TRUE(e.description().contains(QLatin1String(c.says))) << c.name << ": " << e.what();
        // Refusals name the same source as errors that come from the engine.
        EXPECT_EQ(e.source(), expectedSource()) << c.name;
    }
    EXPECT_EQ(db->rows(QStringLiteral("select Computer from LogonInfo")), QList<QStringList>{{QStringLiteral("a")}});
}

// PostgreSQL only -----------------------------------------------------------------------------

class PgConnection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = TestDatabase::unavailableReason(Engine::PostgreSql); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        db = std::make_unique<TestDatabase>(Engine::PostgreSql);
        // The session under test has a provider of its own, so a test can have it ended through db
        // and still use db afterwards to check the tables.
        provider = quarn::data::DataProvider::open(db->url());
        connection = provider->connection();
    }
    platform::ComPtr<platform::IRecordset> run(const QString &sql) { return connection->execute(sql, Text); }

    // Members are destroyed in reverse order, so connection and provider are released before the
    // database they work on.
    std::unique_ptr<TestDatabase> db;
    platform::ComPtr<quarn::data::DataProvider> provider;
    platform::ComPtr<host::IDatabaseConnection> connection;
};

TEST_F(PgConnection, ASessionTheServerEndedWhileIdleIsReopenedBeforeTheNextStatement)
{
    // The process id stands for the session: as long as it stays the same, so does the session.
    const Variant pid = run(QStringLiteral("select pg_backend_pid()"))->field(0);
    // Waits until the session is gone, so that its end has reached this side's socket.
    db->exec(QStringLiteral("select pg_terminate_backend(%1, 5000)").arg(pid.toText()));

    // The caller must notice nothing of the lost session. The insert raises no error, and the
    // count of 1 further down shows that it was carried out once.
    run(QStringLiteral("insert into Operator values ('A01', 'n', 'c')"));
    const Variant newPid = run(QStringLiteral("select pg_backend_pid()"))->field(0);
    EXPECT_NE(newPid, pid);
    EXPECT_EQ(db->rows(QStringLiteral("select count(*) from Operator")), QList<QStringList>{{QStringLiteral("1")}});
    // The new session has every setting of the first, bounds included.
    const auto settings = run(QStringLiteral(
        "select current_setting('standard_conforming_strings'), current_setting('lock_timeout')::interval = '%1 ms', "
        "current_setting('statement_timeout')::interval = '%2 ms', "
        "current_setting('client_connection_check_interval')::interval = '%3 ms', "
        "current_setting('tcp_keepalives_idle') = '%4', current_setting('tcp_keepalives_count') = '%5'")
                                  .arg(quarn::data::bounds::LockWaitMs)
                                  .arg(quarn::data::bounds::StatementMs)
                                  .arg(quarn::data::bounds::ClientCheckIntervalMs)
                                  .arg(quarn::data::bounds::KeepaliveIdleSeconds)
                                  .arg(quarn::data::bounds::KeepaliveCount));
    // Field 0 is compared as text. The others are compared on the server, the times as intervals,
    // because PostgreSQL prints a time in the largest unit that fits: 60000 ms reads as 1min, yet
    // both are equal as intervals.
    EXPECT_EQ(settings->field(0), Variant(QStringLiteral("on")));
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(settings->field(i), Variant(true)) << "setting " << i;
}

// The session ends while a statement runs: the statement may have done its work on the server,
// so it fails and is not sent again; the next statement opens a new session.
TEST_F(PgConnection, ASessionLostDuringAStatementFailsItOnceWithoutSendingItAgain)
{
    // A sequence does not take a number back when its statement fails, so it still tells
    // afterwards how often the statement was started.
    run(QStringLiteral("create sequence tries"));
    const Variant pid = run(QStringLiteral("select pg_backend_pid()"))->field(0);
    // The main thread is about to block in the statement, so the session has to be ended from a
    // second one. The lambda uses pid and db by reference, and the join below comes before either
    // goes away.
    std::thread killer([&] {
        // From a connection of its own, once the statement has taken its number and sleeps.
        const auto other = quarn::data::DataProvider::open(db->url());
        // Looks up to 200 times, 20 ms apart, which is about four seconds plus the time of the
        // queries. The filter on pid matters because the polling query itself contains the text
        // pg_sleep.
        for (int i = 0; i < 200; ++i) {
            const auto rs = other->connection()->execute(
                QStringLiteral("select count(*) from pg_stat_activity where pid = %1 and query like '%pg_sleep%'").arg(pid.toText()), Text);
            if (rs->field(0).toLong() == 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        other->connection()->execute(QStringLiteral("select pg_terminate_backend(%1, 5000)").arg(pid.toText()), Text);
    });
    // If nothing ended the session, the sleep would finish after 30 seconds and the error number
    // would be 0.
    const auto e = errorOf([&] { run(QStringLiteral("select nextval('tries'), pg_sleep(30)")); });
    // Joined before anything is checked, since destroying a thread that is still joinable ends the
    // program.
    killer.join();
    EXPECT_EQ(e.number(), quarn::data::errc::ConnectionLost) << e.what();
    EXPECT_TRUE(e.description().startsWith(QStringLiteral("执行查询时与数据库服务器的连接中断，查询未完成。\n"))) << e.what();
    EXPECT_EQ(e.description().count(QLatin1Char('\n')), 1) << "one line of what happened, one of the server's text";
    EXPECT_TRUE(e.source().startsWith(QStringLiteral("DatabaseConnection(postgresql://")));
    // Ran once: a second sending would have taken a second number.
    EXPECT_EQ(run(QStringLiteral("select last_value from tries"))->field(0), Variant(std::int64_t(1)));
    EXPECT_NE(run(QStringLiteral("select pg_backend_pid()"))->field(0), pid);
}

TEST_F(PgConnection, StandardStringsAreSwitchedBackOn)
{
    EXPECT_EQ(run(QStringLiteral("show standard_conforming_strings"))->field(0), Variant(QStringLiteral("on")));
    // Switching the setting off raises no error, but the very next statement must find it on
    // again.
    run(QStringLiteral("set standard_conforming_strings = off"));
    EXPECT_EQ(run(QStringLiteral("show standard_conforming_strings"))->field(0), Variant(QStringLiteral("on")));
    // With the setting off, the backslash would escape the closing quote and the literal would not
    // end.
    EXPECT_EQ(run(QStringLiteral("select 'a\\'"))->field(0), Variant(QStringLiteral("a\\")));
}

TEST_F(PgConnection, NoPasswordInAnyError)
{
    // The password is looked for in two kinds of error, one from a failing statement and one from
    // a failing attempt to connect.
    const QString password = qEnvironmentVariable("PGPASSWORD");
    const auto statement = errorOf([&] { run(QStringLiteral("select * from nothing_here")); });
    QUrl wrongPort(db->url());
    // No database server is expected on port 1, so the attempt fails while everything else in the
    // URL stays as it was.
    wrongPort.setPort(1);
    const auto open = errorOf([&] { quarn::data::DataProvider::open(wrongPort.toString()); });
    for (const auto &e : {statement, open}) {
        // A number of 0 would mean that no error came, and the search for the password would then
        // prove nothing.
        EXPECT_NE(e.number(), 0);
        EXPECT_FALSE(e.description().isEmpty());
        // Every text contains the empty one, so without a password the check below would fail for
        // no reason.
        if (!password.isEmpty()) {
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(password)) << e.what();
        }
    }
    EXPECT_TRUE(open.description().startsWith(QStringLiteral("无法打开数据库："))) << open.what();
}
