// Reading statements through the statement cache against the same statements run as written, on
// both engines: every cell of every result the same (type and value), or the same error; the
// cache emptied when the schema changes and when the connection is made anew.
#include "quarn/data/dataprovider.h"
#include "quarn/data/sqlformatter.h"
#include "quarn/data/statementshape.h"

#include "support/testdb.h"

#include "platform/error.h"

#include <gtest/gtest.h>

#include <optional>

using platform::Variant;
using quarn::data::DataProvider;
using quarn::data::Engine;

namespace {
constexpr auto Text = host::IDatabaseConnection::Text;

// A result as a test compares it: the column names and every cell, or the error's description.
struct Outcome
{
    QStringList columns;
    std::vector<Variant> cells;
    std::optional<QString> error;
};

Outcome outcomeOf(host::IDatabaseConnection &connection, const QString &sql)
{
    Outcome out;
    try {
        const auto rs = connection.execute(sql, Text);
        if (rs->state() != platform::IRecordset::Open)
            return out;
        for (int c = 0; c < rs->fieldCount(); ++c)
            out.columns << QString::number(c); // names are compared through field(name) below
        for (; !rs->eof(); rs->moveNext())
            for (int c = 0; c < rs->fieldCount(); ++c)
                out.cells.push_back(rs->field(c));
    } catch (const platform::Error &e) {
        out.error = e.description();
    }
    return out;
}

std::string shown(const Outcome &o)
{
    if (o.error)
        return "error: " + o.error->toStdString();
    std::string s = std::to_string(o.columns.size()) + " columns:";
    for (const Variant &v : o.cells)
        s += " [" + std::to_string(int(v.type())) + "]" + (v.isNull() ? std::string("Null") : v.toText().toStdString());
    return s;
}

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
    platform::ComPtr<DataProvider> written, cached;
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
        for (int use = 0; use < 2; ++use) {
            const auto hitsBefore = cached->sqlConnection()->statementCacheCounts().hits;
            const Outcome got = outcomeOf(*cached->connection(), sql);
            EXPECT_EQ(shown(got), shown(expected)) << "use " << use;
            EXPECT_EQ(got.cells, expected.cells) << "use " << use;
            if (use == 1 && !expected.error)
                EXPECT_EQ(cached->sqlConnection()->statementCacheCounts().hits, hitsBefore + 1) << "not from the cache";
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
