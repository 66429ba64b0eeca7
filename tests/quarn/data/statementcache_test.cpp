// Reading statements through the statement cache against the same statements run as written, on
// both engines: every cell of every result the same (type and value), or the same error; the
// cache emptied when the schema changes and when the connection is made anew.
#include "quarn/data/dataprovider.h"
#include "quarn/data/sqlformatter.h"
#include "quarn/data/statementshape.h"

#include "support/statementoutcome.h"
#include "support/testdb.h"

#include "platform/error.h"

#include <gtest/gtest.h>

#include <optional>

using platform::Variant;
using quarn::data::DataProvider;
using quarn::data::Engine;

namespace {
constexpr auto Text = host::IDatabaseConnection::Text;

using Outcome = StatementOutcome;

class StatementCache : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        if (const QString why = TestDatabase::unavailableReason(GetParam()); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        db = std::make_unique<TestDatabase>(GetParam());
        quarn::data::OpenOptions asWritten;
        asWritten.connection.cacheStatements = false;
        written = DataProvider::open(db->url(), asWritten);
        cached = DataProvider::open(db->url());
        quarn::data::OpenOptions host;
        host.connection.shareReadSnapshotPerTurn = true;
        stepping = DataProvider::open(db->url(), host);
        fill();
    }

    bool sqlite() const { return GetParam() == Engine::Sqlite; }
    void exec(const QString &sql) { written->connection()->execute(sql, Text); }

    // Operators and students whose identifiers are every kind of value the formatter makes.
    void fill()
    {
        exec(QStringLiteral("insert into AuditProject values (1, '审计一'), (2, null)"));
        exec(QStringLiteral("insert into Operator values ('A01', '张三', 'zs'), ('O''Brien', 'O''Brien', null), "
                            "('', '空', 'e'), ('  ', '空格', 'b'), ('张三', null, 'cn'), ('a\\', '反斜杠', 'bs'), "
                            "('12', '数字', 'd')"));
        exec(QStringLiteral("insert into edustudents values (12, '李四', '法学院'), (2147483647, '上', null), "
                            "(-2147483648, '下', '理学院'), (0, '零', '零')"));
        const QString userId12 = sqlite() ? QStringLiteral("12") : QStringLiteral("'12'");
        exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values "
                            "('PC1', 1, 'A01', '2009-09-22 01:27:05'), ('PC''2', 3, %1, '2024-02-29 23:59:59'), "
                            "('工作站', 2, 'O''Brien', '2000-01-01 00:00:00')")
                 .arg(userId12));
    }

    std::unique_ptr<TestDatabase> db;
    platform::ComPtr<DataProvider> written, cached, stepping;
};

INSTANTIATE_TEST_SUITE_P(Engines, StatementCache, ::testing::ValuesIn(TestDatabase::engines()), TestDatabase::paramName);

const QString kListing = QStringLiteral("select LogonInfo.*,AuditProject.XMMC from LogonInfo left join AuditProject on "
                                        "LogonInfo.ProjID=AuditProject.XMID order by AuditProject.XMMC");
} // namespace

TEST_P(StatementCache, GivesWhatTheStatementAsWrittenGivesCellByCell)
{
    const auto formatter = quarn::data::SqlFormatter::create();
    const QString student = QStringLiteral("select name,academy from edustudents where ID=%d ");
    const QString op = QStringLiteral("select CZYMC,CZYDM from Operator where CZYID='%s' ");
    QStringList statements{kListing};
    for (const Variant &id : {Variant(12), Variant(2147483647), Variant(std::int64_t(-2147483648LL)), Variant(0),
                              Variant(QStringLiteral("12")), Variant(99)})
        statements << formatter->formatSql(student, {id});
    for (const QString &id : {QStringLiteral("A01"), QStringLiteral("O'Brien"), QString(), QStringLiteral("  "),
                              QStringLiteral("张三"), QStringLiteral("a\\"), QStringLiteral("12"), QStringLiteral("'"),
                              QStringLiteral("x'; delete from Operator; --"), QStringLiteral("nobody")})
        statements << formatter->formatSql(op, {id});
    statements << QStringLiteral("select * from edustudents where ID=5000000000")  // beyond 32 bits
               << QStringLiteral("select * from edustudents where ID=-2147483649")
               << QStringLiteral("select name from edustudents where ID='12'")     // a text for a number
               << QStringLiteral("select name from edustudents where ID='abc'")    // one that is no number
               << QStringLiteral("select CZYMC from Operator where CZYID=12")      // a number for a text
               << QStringLiteral("select Computer from LogonInfo where UserID=12")  // untyped on SQLite
               << QStringLiteral("select Computer from LogonInfo where UserID='12'")
               << QStringLiteral("select CZYID from Operator where CZYDM>='d' and CZYID<>'A01' order by CZYID")
               << QStringLiteral("select count(*) from LogonInfo where ProjID=1 or Computer='PC''2'")
               << QStringLiteral("select * from NoSuchTable where a=1");

    int shaped = 0;
    for (const QString &sql : statements) {
        SCOPED_TRACE(sql.toStdString());
        const Outcome expected = outcomeOf(*written->connection(), sql);
        // First use prepares the shape, the second finds it: a statement that runs as written
        // must also run from the cache, not fall back to its text.
        // On SQLite the host's own way too: inside the turn's snapshot, rows read as the
        // caller moves.
        for (const auto &provider : sqlite() ? std::vector{cached, stepping} : std::vector{cached}) {
            for (int use = 0; use < 2; ++use) {
                const auto hitsBefore = provider->sqlConnection()->statementCacheCounts().hits;
                const Outcome got = outcomeOf(*provider->connection(), sql);
                EXPECT_EQ(shown(got), shown(expected)) << "use " << use;
                EXPECT_EQ(got.cells, expected.cells) << "use " << use;
                if (use == 1 && !expected.error) {
                    EXPECT_EQ(provider->sqlConnection()->statementCacheCounts().hits, hitsBefore + 1) << "not from the cache";
                }
            }
        }
        shaped += quarn::data::shapeOf(sql, GetParam()).has_value();
    }
    EXPECT_EQ(shaped, int(statements.size()));
    EXPECT_EQ(written->sqlConnection()->statementCacheCounts().prepared, 0u);
}

TEST_P(StatementCache, FindsColumnsByNameAsWritten)
{
    for (int use = 0; use < 2; ++use) {
        const auto got = cached->connection()->execute(kListing, Text);
        const auto expected = written->connection()->execute(kListing, Text);
        for (; !expected->eof(); expected->moveNext(), got->moveNext())
            for (const QString &name : {QStringLiteral("XMMC"), QStringLiteral("Computer"), QStringLiteral("userid"),
                                        QStringLiteral("LoginTime"), QStringLiteral("ProjID")})
                EXPECT_EQ(got->field(name), expected->field(name)) << name.toStdString();
        EXPECT_TRUE(got->eof());
    }
}

// A table dropped and made again with other columns between two listings: the second shows the
// new table as the statement written out does, and the statements made for the old schema go.
TEST_P(StatementCache, IsEmptiedWhenTheSchemaChanges)
{
    const auto before = outcomeOf(*cached->connection(), kListing);
    outcomeOf(*cached->connection(), QStringLiteral("select CZYMC,CZYDM from Operator where CZYID='A01' "));
    ASSERT_EQ(cached->sqlConnection()->statementCacheCounts().size, 2u);

    exec(QStringLiteral("drop table LogonInfo"));
    exec(sqlite() ? QStringLiteral("create table LogonInfo (Computer text, ProjID integer, UserID, LoginTime datetime, "
                                   "HostNote text)")
                  : QStringLiteral("create table LogonInfo (Computer text, ProjID integer, UserID text, "
                                   "LoginTime timestamp, HostNote text)"));
    exec(QStringLiteral("insert into LogonInfo values ('新PC', 2, 'A01', '2010-10-10 10:10:10', '备注')"));

    const auto after = outcomeOf(*cached->connection(), kListing);
    const auto expected = outcomeOf(*written->connection(), kListing);
    EXPECT_EQ(shown(after), shown(expected));
    EXPECT_EQ(after.cells, expected.cells);
    EXPECT_NE(shown(after), shown(before));
    EXPECT_EQ(cached->connection()->execute(kListing, Text)->field(QStringLiteral("HostNote")), Variant(QStringLiteral("备注")));
    EXPECT_LE(cached->sqlConnection()->statementCacheCounts().size, 1u);
}

// On PostgreSQL the server forgets a connection's prepared statements with the connection: after
// a reconnect the cache starts empty, and the same statements give the same rows.
TEST_P(StatementCache, IsEmptiedOnReconnect)
{
    if (sqlite())
        GTEST_SKIP() << "a SQLite session keeps its handle for its whole life";
    const QString lookup = QStringLiteral("select CZYMC,CZYDM from Operator where CZYID='A01' ");
    const auto before = outcomeOf(*cached->connection(), lookup);
    outcomeOf(*cached->connection(), kListing);
    ASSERT_EQ(cached->sqlConnection()->statementCacheCounts().size, 2u);
    const auto pid = cached->connection()->execute(QStringLiteral("select pg_backend_pid()"), Text)->field(0);
    exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid.toText()));

    // A statement that meets the closed connection fails and is not sent again; the next one
    // runs on a new connection, with a cache of its own (neither statement is shaped).
    for (int i = 0; i < 2; ++i)
        outcomeOf(*cached->connection(), QStringLiteral("show server_version"));
    EXPECT_EQ(cached->sqlConnection()->statementCacheCounts().size, 0u);
    const auto after = outcomeOf(*cached->connection(), lookup);
    EXPECT_EQ(shown(after), shown(before));
    EXPECT_EQ(cached->sqlConnection()->statementCacheCounts().size, 1u);
}

// Statements a module deallocates itself are the server's to forget: the cache notices and runs
// the statement as written, then prepares it again.
TEST_P(StatementCache, SurvivesStatementsDiscardedOnTheServer)
{
    if (sqlite())
        GTEST_SKIP() << "SQLite keeps its prepared statements in the session";
    const QString lookup = QStringLiteral("select CZYMC,CZYDM from Operator where CZYID='O''Brien' ");
    const auto before = outcomeOf(*cached->connection(), lookup);
    cached->connection()->execute(QStringLiteral("deallocate all"), Text);
    EXPECT_EQ(shown(outcomeOf(*cached->connection(), lookup)), shown(before));
    EXPECT_EQ(shown(outcomeOf(*cached->connection(), lookup)), shown(before));
    EXPECT_EQ(cached->sqlConnection()->statementCacheCounts().size, 1u);
}

namespace {
// One change another session makes to the schema while a statement is cached.
struct SchemaChange
{
    const char *what;
    QStringList before; // run first, as written, on both connections
    QString statement;  // the module's statement, cached before the change
    QStringList change; // run on the other connection
};
} // namespace

// A statement prepared before another session changed the schema gives, from the first time it
// runs after the change, what its text gives as written (PostgreSQL keeps a prepared statement's
// parameter types; it would compare with the types the columns had).
TEST_P(StatementCache, GivesWhatTheTextGivesFromTheFirstStatementAfterASchemaChange)
{
    if (sqlite())
        GTEST_SKIP() << "SQLite binds values without a type of their own and prepares again after any change";
    const std::vector<SchemaChange> cases = {
        {"timestamp column made a date",
         {QStringLiteral("create table a1 (k timestamp, v integer)"),
          QStringLiteral("insert into a1 values ('2020-01-01 00:00', 1)")},
         QStringLiteral("select v from a1 where k >= '2020-01-01 10:00'"),
         {QStringLiteral("alter table a1 alter column k type date")}},
        {"integer column made text",
         {QStringLiteral("create table a2 (k integer, v integer)"),
          QStringLiteral("insert into a2 select 1, g from generate_series(1, 5) g")},
         QStringLiteral("select v from a2 where k = '1' order by v"),
         {QStringLiteral("alter table a2 alter column k type text")}},
        {"text key made char(8)",
         {QStringLiteral("create table op (id text, name text)"),
          QStringLiteral("insert into op values ('A01', '张三')")},
         QStringLiteral("select name from op where id='A01 '"),
         {QStringLiteral("alter table op alter column id type char(8)")}},
        {"table made in a schema earlier on the search path",
         {QStringLiteral("create schema early"), QStringLiteral("create table a3 (k integer, v text)"),
          QStringLiteral("insert into a3 values (1, 'public')"), QStringLiteral("set search_path to early, public")},
         QStringLiteral("select v from a3 where k = 1"),
         {QStringLiteral("create table early.a3 (k text, v text)"),
          QStringLiteral("insert into early.a3 values ('1', 'early')")}},
    };
    for (const SchemaChange &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &sql : c.before) {
            exec(sql);
            if (sql.startsWith(QLatin1String("set ")))
                cached->connection()->execute(sql, Text);
        }
        const Outcome old = outcomeOf(*written->connection(), c.statement);
        for (int use = 0; use < 2; ++use)
            ASSERT_EQ(shown(outcomeOf(*cached->connection(), c.statement)), shown(old));
        ASSERT_GE(cached->sqlConnection()->statementCacheCounts().hits, 1u);

        for (const QString &sql : c.change)
            exec(sql);
        const Outcome expected = outcomeOf(*written->connection(), c.statement);
        for (int use = 0; use < 2; ++use) {
            const Outcome got = outcomeOf(*cached->connection(), c.statement);
            EXPECT_EQ(shown(got), shown(expected)) << "use " << use;
            EXPECT_EQ(got.cells, expected.cells) << "use " << use;
        }
    }
}

// A module's own "set search_path" is a change too: the same text then names another table.
TEST_P(StatementCache, FollowsTheModulesOwnSearchPath)
{
    if (sqlite())
        GTEST_SKIP() << "SQLite has no search path";
    exec(QStringLiteral("create schema other"));
    exec(QStringLiteral("create table other.Operator (CZYID integer, CZYMC text)"));
    exec(QStringLiteral("insert into other.Operator values (12, '另一个')"));
    const QString lookup = QStringLiteral("select CZYMC from Operator where CZYID='12'");
    for (int use = 0; use < 2; ++use)
        EXPECT_EQ(cached->connection()->execute(lookup, Text)->field(0), Variant(QStringLiteral("数字")));
    for (const auto *connection : {&written, &cached})
        (*connection)->connection()->execute(QStringLiteral("set search_path to other, public"), Text);
    const Outcome expected = outcomeOf(*written->connection(), lookup);
    ASSERT_EQ(expected.cells, std::vector<Variant>{Variant(QStringLiteral("另一个"))});
    for (int use = 0; use < 2; ++use)
        EXPECT_EQ(shown(outcomeOf(*cached->connection(), lookup)), shown(expected)) << "use " << use;
}

// Statements the cache lets go of leave the server too, also when the exchange that carries their
// deallocation fails: a statement that cannot be prepared, one that fails as it runs.
TEST_P(StatementCache, KeepsNoMoreStatementsOnTheServerThanItHolds)
{
    if (sqlite())
        GTEST_SKIP() << "SQLite's statements live in the session and go with the cache's entries";
    const auto run = [&](const QString &sql) { outcomeOf(*cached->connection(), sql); };
    for (int i = 0; i < 300; ++i) {
        // A number left of a comparison is not lifted: each of these is a shape of its own.
        run(QStringLiteral("select CZYMC from Operator where %1 = ID or CZYID='A01'").arg(i));
        if (i % 3 == 0)
            run(QStringLiteral("select CZYMC from Operator where CZYID='%1'order by CZYMC").arg(i)); // never prepares
        if (i % 3 == 1)
            run(QStringLiteral("select 1/(%1 - %1) from Operator where CZYID='A01'").arg(i)); // fails as it runs
    }
    const auto held = cached->connection()->execute(
        QStringLiteral("select count(*) from pg_prepared_statements where name like 'quarn%'"), Text);
    const auto kept = cached->sqlConnection()->statementCacheCounts().size;
    EXPECT_EQ(held->field(0).toText().toLongLong(), std::int64_t(kept) + 1) << "the cache's statements and its catalog check";
}

// SQLite names a column without an alias by its expression as written: the name has the literal
// the module wrote, not the placeholder it was shaped to, and the column is found by it.
TEST_P(StatementCache, NamesExpressionColumnsByTheTextAsWritten)
{
    const struct
    {
        QString sql, name;
    } cases[] = {
        {QStringLiteral("select count(ID = 12) from edustudents"), QStringLiteral("count(ID = 12)")},
        {QStringLiteral("select name, (select CZYMC from Operator where CZYID='A01') from edustudents where ID=12"),
         QStringLiteral("(select CZYMC from Operator where CZYID='A01')")},
        {QStringLiteral("select name as n from edustudents where ID=12"), QStringLiteral("n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        const auto field = [&](host::IDatabaseConnection &connection) -> std::string {
            try {
                return connection.execute(c.sql, Text)->field(c.name).toText().toStdString();
            } catch (const platform::Error &e) {
                return "error " + std::to_string(e.number());
            }
        };
        const std::string expected = field(*written->connection());
        if (sqlite()) {
            EXPECT_EQ(expected.rfind("error", 0), std::string::npos) << expected;
        }
        for (int use = 0; use < 2; ++use)
            EXPECT_EQ(field(*cached->connection()), expected) << "use " << use;
    }
}
