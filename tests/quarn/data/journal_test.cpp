// The change journal of the connection that the host hands to modules: one entry per committed
// change, none for reads, failures or the host's own statements; bound values; round trips.
#include "quarn/data/errorcodes.h"
#include "quarn/data/pgsession.h"
#include "quarn/data/pgstatementtext.h"
#include "quarn/data/schema.h"

#include "support/pgsessions.h"
#include "support/testdb.h"

#include "platform/error.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <latch>
#include <thread>

using platform::Variant;
using quarn::data::Engine;
using quarn::data::JournalContext;
using quarn::data::PgStatementKind;
using quarn::data::SqlConnection;

namespace {
// Passed to every execute call below. The tests rely on two paths: execute carries a module's
// statements and journals changes while a context is set, executeWithValues carries the host's own
// and adds no entry from the host's side.
constexpr auto Text = host::IDatabaseConnection::Text;
// The members are the user's ID, the workstation and the module, in that order. On PostgreSQL only
// the module's name is expected back in an entry.
const JournalContext Admin{QStringLiteral("5B7F2C69-D1E7-4B25-8E3A-6C29F07B5D14"), QStringLiteral("管理机-PC00"),
                           QStringLiteral("VelmorLogonSpy.cCommander")};
// Matches two of the three rows that SetUp inserts, hence the row count of 2 in the entries
// expected for it.
const QString RemoveWs1 = QStringLiteral("delete from LogonInfo where Computer='审计一科-PC01'");
// The blank at the end matters: entries are compared with this same string, so the journal must
// keep a statement's text exactly as it was run.
const QString ClearAll = QStringLiteral("delete from LogonInfo ");

// --- what a PostgreSQL statement does, from its text ---------------------------------------

struct KindCase
{
    const char *name;
    QString sql;
    PgStatementKind expected;
};
// googletest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const KindCase &c, std::ostream *os) { *os << c.name; }

class PgStatementKindTest : public ::testing::TestWithParam<KindCase>
{
};

// The text alone decides; no database is opened. Reads leave no entry and Changes do, so a wrong
// answer here would lose an entry or add a needless one.
TEST_P(PgStatementKindTest, IsReadFromTheLeadingKeyword)
{
    EXPECT_EQ(quarn::data::pgStatementKind(GetParam().sql), GetParam().expected);
}

// The leading word is not enough for a select, because an into outside quotes creates a table. In
// E'x\' into' the backslash escapes the quote, so into is still inside the string and the
// statement reads. In wherE'\' into x' the E belongs to a longer word, so the string is a plain
// one that ends after the backslash, and into stands outside: a change. A with counts as a change
// although its last part is a select, and a quoted first word is no keyword. The lambda names each
// test after its case.
INSTANTIATE_TEST_SUITE_P(Cases, PgStatementKindTest, ::testing::Values(
    KindCase{"Listing", QStringLiteral("select LogonInfo.*,AuditProject.XMMC from LogonInfo left join AuditProject "
                                       "on LogonInfo.ProjID=AuditProject.XMID order by AuditProject.XMMC"), PgStatementKind::Reads},
    KindCase{"LowerCaseAfterBlanks", QStringLiteral(" \n\t select 1"), PgStatementKind::Reads},
    KindCase{"AfterComments", QStringLiteral("-- who\n/* outer /* nested */ still */ SELECT 1"), PgStatementKind::Reads},
    KindCase{"InParentheses", QStringLiteral("((select 1) union (select 2))"), PgStatementKind::Reads},
    KindCase{"Values", QStringLiteral("values (1), (2)"), PgStatementKind::Reads},
    KindCase{"Show", QStringLiteral("show server_version"), PgStatementKind::Reads},
    KindCase{"Table", QStringLiteral("TABLE LogonInfo"), PgStatementKind::Reads},
    KindCase{"IntoInsideAStringIsNoInto", QStringLiteral("select 'into' from LogonInfo where Computer = E'x\\' into'"), PgStatementKind::Reads},
    KindCase{"NameEndingInEBeforeAQuoteStartsNoEscapeString", QStringLiteral("select 1 wherE'\\' into x'"), PgStatementKind::Changes},
    KindCase{"IntoAsQuotedNameIsNoInto", QStringLiteral("select \"into\" from t"), PgStatementKind::Reads},
    KindCase{"IntoInADollarQuote", QStringLiteral("select $q$ into $q$"), PgStatementKind::Reads},
    KindCase{"SelectIntoMakesATable", QStringLiteral("select * into copy from LogonInfo"), PgStatementKind::Changes},
    KindCase{"Delete", QStringLiteral("delete from LogonInfo "), PgStatementKind::Changes},
    KindCase{"DeleteAfterAComment", QStringLiteral("/* select */ delete from LogonInfo"), PgStatementKind::Changes},
    KindCase{"WithMayHoldAChange", QStringLiteral("with d as (delete from LogonInfo returning *) select count(*) from d"), PgStatementKind::Changes},
    KindCase{"Update", QStringLiteral("UPDATE LogonInfo SET ProjID = 2"), PgStatementKind::Changes},
    KindCase{"Insert", QStringLiteral("insert into LogonInfo (Computer) values ('x')"), PgStatementKind::Changes},
    KindCase{"Truncate", QStringLiteral("truncate LogonInfo"), PgStatementKind::Changes},
    KindCase{"QuotedFirstWord", QStringLiteral("\"select\" 1"), PgStatementKind::Changes},
    KindCase{"Begin", QStringLiteral("begin"), PgStatementKind::Controls},
    KindCase{"Commit", QStringLiteral("COMMIT"), PgStatementKind::Controls},
    KindCase{"Set", QStringLiteral("set datestyle = iso"), PgStatementKind::Controls}),
    [](const auto &info) { return std::string(info.param.name); });

struct PlaceholderCase
{
    const char *name;
    QString sql;
    QString expected;
    int count;
};
void PrintTo(const PlaceholderCase &c, std::ostream *os) { *os << c.name; }

class PgPlaceholderTest : public ::testing::TestWithParam<PlaceholderCase>
{
};

// The question marks of the host's statements become PostgreSQL's $1, $2 and so on, counted from
// the left. One inside a string, a quoted name or a comment is plain text and must stay.
TEST_P(PgPlaceholderTest, AreNumberedOutsideQuotesAndComments)
{
    // Starts at a value that no case expects, so a call that leaves count unset fails even the
    // case with 0 placeholders.
    int count = -1;
    EXPECT_EQ(quarn::data::pgNumberedPlaceholders(GetParam().sql, count), GetParam().expected);
    EXPECT_EQ(count, GetParam().count);
}

// In 'it''s ?' the doubled quote does not end the string, so the first question mark is text and
// the one after || becomes $1. Were the string taken to end there, the quotes would pair up
// wrongly from then on.
INSTANTIATE_TEST_SUITE_P(Cases, PgPlaceholderTest, ::testing::Values(
    PlaceholderCase{"None", QStringLiteral("select 1"), QStringLiteral("select 1"), 0},
    PlaceholderCase{"InOrder", QStringLiteral("insert into t values (?, ?,?)"), QStringLiteral("insert into t values ($1, $2,$3)"), 3},
    PlaceholderCase{"NotInStringsNamesOrComments",
                    QStringLiteral("select '?', \"?\", ? -- ?\n/* ? */"), QStringLiteral("select '?', \"?\", $1 -- ?\n/* ? */"), 1},
    PlaceholderCase{"NotInDoubledQuotes", QStringLiteral("select 'it''s ?' || ?"), QStringLiteral("select 'it''s ?' || $1"), 1}),
    [](const auto &info) { return std::string(info.param.name); });

// --- the journal on real databases -----------------------------------------------------------

class Journal : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        // An engine that cannot be had on this machine skips its tests. The skip returns from
        // SetUp, so db and connection stay null and TearDown has nothing to undo.
        if (const QString why = TestDatabase::unavailableReason(GetParam()); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // Each test gets a database of its own, so entries and rows can be counted from a known
        // start.
        db = std::make_unique<TestDatabase>(GetParam());
        connection = db->provider()->sqlConnection();
        // Two rows for one computer and one for another: RemoveWs1 therefore reports 2, and a
        // ClearAll after it 1. The rows go in before any context is set and leave no entries.
        for (const char *computer : {"审计一科-PC01", "审计一科-PC01", "实训室-PC12"})
            db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) "
                                    "values ('%1', 1, 'A01', '2024-05-01 08:00:00')").arg(QString::fromUtf8(computer)));
    }

    bool sqlite() const { return GetParam() == Engine::Sqlite; }

    // UserID, Computer, ModuleName, Statement, RowsChanged of every entry, oldest first, read on
    // a connection of its own (so that only what was committed shows).
    QList<QStringList> entries() const
    {
        const auto other = quarn::data::DataProvider::open(db->url());
        const auto rs = other->connection()->execute(
            QStringLiteral("select UserID, Computer, ModuleName, Statement, RowsChanged from ChangeJournal order by EntryID"), Text);
        // UserID and ModuleName may be null and are read as empty text, so this list cannot tell
        // null from empty. ContextWithoutUserOrModuleStoresNulls asks the database itself for that
        // reason.
        QList<QStringList> out;
        for (; !rs->eof(); rs->moveNext())
            out.append({rs->field(0).toTextOrEmpty(), rs->field(1).toText(), rs->field(2).toTextOrEmpty(),
                        rs->field(3).toText(), rs->field(4).toText()});
        return out;
    }
    // Rows left in LogonInfo, counted on a separate connection like the entries: a removal that is
    // not committed yet does not lower the number.
    int locks() const
    {
        const auto other = quarn::data::DataProvider::open(db->url());
        return other->connection()->execute(QStringLiteral("select count(*) from LogonInfo"), Text)->field(0).toLong();
    }
    // On SQLite the entry is the host's, with its context; on PostgreSQL the server's: the
    // account of the session's role (the test database's owner has none), the client's address,
    // and the module the client named.
    QStringList entry(const JournalContext &c, const QString &sql, int rows) const
    {
        // The user and workstation of c are dropped here on purpose, since the server does not
        // take them from the client. The null QString equals the empty text that entries gives for
        // a null.
        if (!sqlite())
            return {QString(), QStringLiteral("127.0.0.1"), c.moduleName, sql, QString::number(rows)};
        return {c.userId, c.workstation, c.moduleName, sql, QString::number(rows)};
    }
    // Makes each later delete that meets a row of LogonInfo fail with the word refused, which the
    // test looks for in the error. PostgreSQL needs a function for the trigger to call; SQLite
    // holds the statement in the trigger itself.
    void refuseDeletes() const
    {
        if (sqlite()) {
            db->exec(QStringLiteral("create trigger refuse before delete on LogonInfo begin select raise(abort, 'refused'); end"));
        } else {
            db->exec(QStringLiteral("create function refuse() returns trigger language plpgsql as "
                                    "$$begin raise exception 'refused'; end$$"));
            db->exec(QStringLiteral("create trigger refuse before delete on LogonInfo for each row execute function refuse()"));
        }
    }

    // Declared before connection and so destroyed after it: the test's reference to the connection
    // is gone before the database is taken down.
    std::unique_ptr<TestDatabase> db;
    platform::ComPtr<SqlConnection> connection;
};

// Runs every TEST_P of this suite once per engine, which is why the tests branch on sqlite() where
// the engines differ.
INSTANTIATE_TEST_SUITE_P(Engines, Journal, ::testing::ValuesIn(TestDatabase::engines()), TestDatabase::paramName);

TEST_P(Journal, RemovalAndClearEachLeaveOneEntry)
{
    connection->setJournalContext(Admin);
    // Entry times have no fraction of a second. An entry made at 08:00:00.700 is stored as
    // 08:00:00, which would lie before a start taken at 08:00:00.650; going back one second allows
    // for that.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    connection->execute(RemoveWs1, Text);
    EXPECT_EQ(entries(), QList<QStringList>{entry(Admin, RemoveWs1, 2)});
    EXPECT_EQ(locks(), 1);

    connection->execute(ClearAll, Text);
    EXPECT_EQ(entries(), (QList<QStringList>{entry(Admin, RemoveWs1, 2), entry(Admin, ClearAll, 1)}));
    EXPECT_EQ(locks(), 0);

    // Stamped with the host's wall clock (on PostgreSQL the server's), to the second.
    const auto times = db->rows(QStringLiteral("select EntryTime from ChangeJournal"));
    // Guards the loop below, which would pass without checking anything if no entry came back.
    ASSERT_EQ(times.size(), 2);
    for (const auto &row : times) {
        const QDateTime at = QDateTime::fromString(row[0], QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        ASSERT_TRUE(at.isValid()) << row[0].toStdString();
        EXPECT_GE(at, before);
        EXPECT_LE(at, QDateTime::currentDateTime());
    }
}

TEST_P(Journal, ContextWithoutUserOrModuleStoresNulls)
{
    // The user and the module are null strings and must be stored as SQL null, not as empty text.
    // The workstation is expected back on SQLite only; PostgreSQL records the client's address.
    const JournalContext anonymous{{}, QStringLiteral("WS-9"), {}};
    connection->setJournalContext(anonymous);
    connection->execute(ClearAll, Text);
    EXPECT_EQ(db->rows(QStringLiteral("select count(*) from ChangeJournal where UserID is null and ModuleName is null "
                                      "and Computer = '%1'").arg(sqlite() ? QStringLiteral("WS-9") : QStringLiteral("127.0.0.1"))),
              QList<QStringList>{{QStringLiteral("1")}});
}

TEST_P(Journal, ReadsLeaveNoEntry)
{
    connection->setJournalContext(Admin);
    // The statements begin with select, a comment and values, so the kind has to be found by
    // reading the text and not by comparing its first letters with select.
    const QStringList reads{
        QStringLiteral("select LogonInfo.*,AuditProject.XMMC from LogonInfo left join AuditProject "
                       "on LogonInfo.ProjID=AuditProject.XMID order by AuditProject.XMMC"),
        QStringLiteral("select CZYMC,CZYDM from Operator where CZYID='A01' "),
        QStringLiteral("-- a comment first\nselect count(*) from LogonInfo"),
        QStringLiteral("values (1)"),
    };
    for (const QString &sql : reads)
        connection->execute(sql, Text);
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(locks(), 3);
}

TEST_P(Journal, HostsOwnStatementsAndConnectionsWithoutContextAreNotJournalled)
{
    connection->executeWithValues(QStringLiteral("delete from LogonInfo where Computer = ?"), {QStringLiteral("实训室-PC12")});
    connection->setJournalContext(Admin);
    // A context is set, yet the PostgreSQL entry expected for this names no module: the name is
    // not passed on for the host's own statements.
    connection->executeWithValues(RemoveWs1);
    connection->setJournalContext(std::nullopt);
    connection->execute(QStringLiteral("insert into LogonInfo (Computer) values ('x')"), Text);
    // Of three rows, the first statement removes one and the second two, and the insert adds one
    // back.
    EXPECT_EQ(locks(), 1);
    if (sqlite()) {
        EXPECT_TRUE(entries().isEmpty());
        // Past this point the entries are the server's own. It saw the first statement after its
        // placeholder had been numbered, hence $1 in the expected text.
        return;
    }
    // The server journals every removal from LogonInfo, whoever runs it; an insert is none.
    EXPECT_EQ(entries(), (QList<QStringList>{entry({}, QStringLiteral("delete from LogonInfo where Computer = $1"), 1),
                                             entry({}, RemoveWs1, 2)}));
}

// A change refused by the database must leave neither an entry nor half a removal, and must not
// spoil the connection for what follows.
TEST_P(Journal, FailingDeleteLeavesNoEntryAndRemovesNothing)
{
    refuseDeletes();
    connection->setJournalContext(Admin);
    try {
        connection->execute(RemoveWs1, Text);
        ADD_FAILURE() << "the delete went through";
    } catch (const platform::Error &e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("refused"))) << e.what();
    }
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(locks(), 3);
    // The connection is fit for the next statement: nothing is left open.
    connection->executeWithValues(QStringLiteral("drop trigger refuse") + (sqlite() ? QString() : QStringLiteral(" on LogonInfo")));
    connection->execute(RemoveWs1, Text);
    EXPECT_EQ(entries(), QList<QStringList>{entry(Admin, RemoveWs1, 2)});
}

// The change and its entry stand or fall together on both engines. The trigger lets ClearAll do
// its work and then refuses the journal row; all 3 locks must be back afterwards, and the caller
// must get the error.
TEST_P(Journal, ChangeThatCannotBeJournalledIsUndone)
{
    // The journal insert fails after the delete ran: the delete must not stay.
    if (sqlite()) {
        db->exec(QStringLiteral("create trigger nojournal before insert on ChangeJournal "
                                "begin select raise(abort, 'journal full'); end"));
    } else {
        db->exec(QStringLiteral("create function nojournal() returns trigger language plpgsql as "
                                "$$begin raise exception 'journal full'; end$$"));
        db->exec(QStringLiteral("create trigger nojournal before insert on ChangeJournal for each row execute function nojournal()"));
    }
    connection->setJournalContext(Admin);
    EXPECT_THROW(connection->execute(ClearAll, Text), platform::Error);
    EXPECT_EQ(locks(), 3);
    EXPECT_TRUE(entries().isEmpty());
}

TEST_P(Journal, ChangeInsideTheCallersTransactionIsKeptOrDroppedWithIt)
{
    connection->setJournalContext(Admin);
    // begin, commit and rollback take the same path as a module's changes but leave no entry. The
    // removal inside must join the open transaction and must not start or commit one of its own:
    // SQLite refuses a begin within a transaction, and an early commit would defeat the rollback.
    connection->execute(QStringLiteral("begin"), Text);
    connection->execute(RemoveWs1, Text);
    connection->execute(QStringLiteral("rollback"), Text);
    EXPECT_TRUE(entries().isEmpty());
    // The entry and the rows are checked together, since a rollback that undid only one of them
    // would leave the journal wrong.
    EXPECT_EQ(locks(), 3);

    connection->execute(QStringLiteral("begin"), Text);
    connection->execute(RemoveWs1, Text);
    EXPECT_TRUE(entries().isEmpty()); // not committed yet
    connection->execute(QStringLiteral("commit"), Text);
    EXPECT_EQ(entries(), QList<QStringList>{entry(Admin, RemoveWs1, 2)});
    EXPECT_EQ(locks(), 1);
}

// Even the host's own path may not change or remove an entry; the database refuses it, whichever
// call sends the statement.
TEST_P(Journal, IsAppendOnly)
{
    connection->setJournalContext(Admin);
    connection->execute(RemoveWs1, Text);
    for (const QString &sql : {QStringLiteral("delete from ChangeJournal"), QStringLiteral("update ChangeJournal set RowsChanged = 0")}) {
        try {
            connection->executeWithValues(sql);
            ADD_FAILURE() << sql.toStdString() << " went through";
        } catch (const platform::Error &e) {
            EXPECT_TRUE(e.description().contains(QStringLiteral("append-only"))) << e.what();
        }
    }
    // Checked separately because truncate fires no row triggers in PostgreSQL, so refusing delete
    // and update would not cover it. SQLite has no such statement.
    if (!sqlite()) {
        EXPECT_THROW(connection->executeWithValues(QStringLiteral("truncate ChangeJournal")), platform::Error);
    }
    EXPECT_EQ(entries(), QList<QStringList>{entry(Admin, RemoveWs1, 2)});
}

TEST_P(Journal, IsAddedToADatabaseThatLacksIt)
{
    // On PostgreSQL cascade also drops the objects that depend on the table, which the repair then
    // has to make again.
    db->exec(sqlite() ? QStringLiteral("drop table ChangeJournal") : QStringLiteral("drop table ChangeJournal cascade"));
    // A host's start mends a SQLite file; on a server the owner's --create does.
    for (int round = 0; round < 2; ++round) // the second finds it there
        sqlite() ? quarn::data::ensureSchema(*connection) : quarn::data::createSchema(*connection);
    connection->setJournalContext(Admin);
    connection->execute(RemoveWs1, Text);
    EXPECT_EQ(entries().size(), 1);
    // The protection must come back with the table; a plain table without it would still take the
    // entry above.
    EXPECT_THROW(connection->executeWithValues(QStringLiteral("delete from ChangeJournal")), platform::Error);
}

TEST_P(Journal, TwoHostsRemovingAtOnceBothJournal)
{
    // A third writer holds the table, so that both removals are under way before either can run.
    const auto holder = quarn::data::DataProvider::open(db->url());
    // Bound to the connection that holder provides, so holder has to stay alive as long as hold is
    // used.
    auto &hold = *holder->sqlConnection();
    // A plain begin in SQLite takes no lock until the first write; begin immediate takes the write
    // lock at once. On PostgreSQL the lock table statement below does the holding: exclusive mode
    // blocks the deletes but still allows plain reads.
    hold.executeWithValues(sqlite() ? QStringLiteral("begin immediate") : QStringLiteral("begin"));
    hold.executeWithValues(sqlite() ? QStringLiteral("insert into Operator (CZYID) values ('hold')")
                                    : QStringLiteral("lock table LogonInfo in exclusive mode"));

    std::latch started(2);
    std::atomic<int> finished{0};
    // Each thread writes only to its own element, and the lists are read after the joins, so they
    // need no mutex.
    QStringList errors[2];
    const JournalContext who[2] = {{QStringLiteral("A01"), QStringLiteral("管理机-A"), Admin.moduleName},
                                   {QStringLiteral("A02"), QStringLiteral("管理机-B"), Admin.moduleName}};
    const QString sql[2] = {RemoveWs1, QStringLiteral("delete from LogonInfo where Computer='实训室-PC12'")};
    const QString url = db->url();
    std::thread hosts[2];
    // i is captured by value because the loop changes it while the threads run. Everything else is
    // captured by reference and outlives them, as both are joined before the test ends.
    for (int i = 0; i < 2; ++i)
        hosts[i] = std::thread([&, i] {
            try {
                // A QtSql connection belongs to the thread that opens it.
                const auto provider = quarn::data::DataProvider::open(url);
                provider->sqlConnection()->setJournalContext(who[i]);
                started.count_down();
                provider->sqlConnection()->execute(sql[i], Text);
            } catch (const platform::Error &e) {
                errors[i].append(QString::fromUtf8(e.what()));
                started.count_down();
            }
            ++finished;
        });
    started.wait();
    // Gives both removals time to reach the lock. A removal that failed to wait would most likely
    // have finished by then and show up in the next check.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Must not be an ASSERT: returning here would destroy threads that were not joined, which ends
    // the whole program.
    EXPECT_EQ(finished.load(), 0) << "a removal did not wait for the other writer";
    // Releases both removals. They still have to follow each other where the engine allows one
    // writer at a time, as SQLite does.
    hold.executeWithValues(QStringLiteral("commit"));
    for (auto &t : hosts)
        t.join();

    EXPECT_TRUE(errors[0].isEmpty()) << errors[0].join(u' ').toStdString();
    EXPECT_TRUE(errors[1].isEmpty()) << errors[1].join(u' ').toStdString();
    auto got = entries();
    // Which host gets in first is not fixed, so both lists are sorted before they are compared.
    std::sort(got.begin(), got.end());
    QList<QStringList> expected{entry(who[0], sql[0], 2), entry(who[1], sql[1], 1)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    // The two removals match different computers and together empty the table: 2 rows and 1 row.
    EXPECT_EQ(locks(), 0);
}

// A server session that ends in the middle of a change must give the caller the error for a lost
// connection, and the change must not be repeated quietly or left half done.
TEST_P(Journal, LostServerLeavesNoEntryAndRemovesNothing)
{
    if (sqlite())
        GTEST_SKIP() << "SQLite has no server to lose";
    connection->setJournalContext(Admin);
    {
        // The session ends while the change waits for another session's lock.
        PgTableLock held(db->url(), QStringLiteral("LogonInfo"));
        // Takes the process ID of the session under test before the removal starts; once that
        // session is blocked it can no longer be asked.
        PgSessionEnder ender(db->url(), pgBackendPid(*connection));
        try {
            connection->execute(RemoveWs1, Text);
            ADD_FAILURE() << "the change went through a lost session";
        } catch (const platform::Error &e) {
            EXPECT_EQ(e.number(), quarn::data::errc::ConnectionLost) << e.what();
        }
        ender.join();
        // Shows that the session was ended while it waited for the lock. Otherwise the error could
        // come from a session lost before the change began, which is a different case. The join
        // comes first so that the answer is final.
        EXPECT_TRUE(ender.foundWaiting());
    }
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(locks(), 3);

    // The next statement runs on a fresh connection, and is journalled.
    connection->execute(RemoveWs1, Text);
    // The context was set once, before the loss. The module's name in this entry shows that it
    // carries over to the new connection.
    EXPECT_EQ(entries(), QList<QStringList>{entry(Admin, RemoveWs1, 2)});
}

// --- the host's own statements with bound values ---------------------------------------------

TEST_P(Journal, HostStatementsBindEachKindOfValue)
{
    // The same columns in each engine's own types. The last one takes the bound true, a boolean on
    // PostgreSQL and an integer on SQLite.
    db->exec(sqlite() ? QStringLiteral("create table v (i integer, r real, t text, n text, b blob, d datetime, f integer)")
                      : QStringLiteral("create table v (i bigint, r double precision, t text, n text, b bytea, d timestamp, f boolean)"));
    platform::DateTime when;
    when.year = 2024;
    when.month = 5;
    when.day = 1;
    when.hour = 8;
    // Has an apostrophe, a question mark and Chinese text. Pasted into the statement it would
    // break the quoting or count as a placeholder; as a bound value it must come back unchanged.
    const QString quoted = QStringLiteral("it's '?' 中文");
    // 9000000000 does not fit in 32 bits, so a narrowed integer would show. 2.5 is exact in binary
    // and can be compared for equality. The bytes are given with their length because the first is
    // zero and would end a C string.
    const auto inserted = connection->executeWithValues(
        QStringLiteral("insert into v values (?, ?, ?, ?, ?, ?, ?)"),
        {std::int64_t(9000000000), 2.5, quoted, Variant::null(), QByteArray("\x00\xff", 2), when, true});
    EXPECT_EQ(inserted.rowsChanged, 1);

    // The same values are bound again as conditions, so the row is found only if they compare
    // equal in the database as well.
    const auto rs = connection->executeWithValues(QStringLiteral("select i, r, t, n, b, d from v where t = ? and i = ?"),
                                                  {quoted, std::int64_t(9000000000)}).rows;
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->field(0), Variant(std::int64_t(9000000000)));
    EXPECT_EQ(rs->field(1), Variant(2.5));
    EXPECT_EQ(rs->field(2), Variant(quoted));
    EXPECT_TRUE(rs->field(3).isNull());
    EXPECT_EQ(rs->field(4), Variant(QByteArray("\x00\xff", 2)));
    EXPECT_EQ(rs->field(5), Variant(when));

    // rowsChanged counts the rows removed, here both of the first computer's, and not the number
    // of statements.
    EXPECT_EQ(connection->executeWithValues(QStringLiteral("delete from LogonInfo where Computer = ?"),
                                            {QStringLiteral("审计一科-PC01")}).rowsChanged, 2);
    // A statement that changes nothing reports no rows, not the previous statement's.
    EXPECT_EQ(connection->executeWithValues(QStringLiteral("create table w (x integer)")).rowsChanged, 0);
}

// Two placeholders with one value must be an error of its own kind. The 3 rows still there show
// that nothing was removed with the missing value taken as null.
TEST_P(Journal, HostStatementWithTheWrongNumberOfValuesIsRefused)
{
    try {
        connection->executeWithValues(QStringLiteral("delete from LogonInfo where Computer = ? and ProjID = ?"),
                                      {QStringLiteral("实训室-PC12")});
        ADD_FAILURE() << "ran with a value missing";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.number(), quarn::data::errc::WrongArgumentCount);
    }
    EXPECT_EQ(locks(), 3);
}

// --- round trips on PostgreSQL ----------------------------------------------------------------

// Counts the waits for the server that `work` causes on `connection`, from libpq's own protocol
// trace: each run of messages the client sends before it reads again, when the run holds a Sync
// or a simple Query (several Syncs in one run are one exchange).
int roundTrips(SqlConnection &connection, const std::function<void()> &work)
{
    connection.execute(QStringLiteral("select 1"), Text); // connected and set up before counting
    const auto *session = dynamic_cast<quarn::data::PgSession *>(&connection.session());
    PGconn *conn = session ? session->handle() : nullptr;
    // Without a libpq session there is nothing to trace. The -1 returned can match none of the
    // expected counts.
    if (!conn) {
        ADD_FAILURE() << "no libpq handle";
        return -1;
    }
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("trace")).toLocal8Bit();
    FILE *trace = std::fopen(path.constData(), "w");
    PQtrace(conn, trace);
    work();
    // Tracing has to stop before the file is closed, since libpq would otherwise go on writing to
    // a closed stream. Closing then writes out the buffer, so that the file can be read back in
    // full.
    PQuntrace(conn);
    std::fclose(trace);
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int waits = 0;
    bool counted = false; // the current run of sent messages is counted
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // B marks a message from the server: the client has read, so the next Sync or Query it
        // sends begins a new exchange.
        if (fields.contains("B"))
            counted = false;
        // A trace line holds tab-separated fields: the time, F for a message from the client, its
        // length, then its type. The type is thus two fields after F, and the size is checked
        // before it is read.
        const qsizetype from = fields.indexOf("F");
        // Parse, Bind, Execute and Sync sent in one go count as 1, and so do two such groups sent
        // before any answer is read. A Query sent after an answer makes it 2.
        if (!counted && from >= 0 && from + 2 < fields.size() && (fields[from + 2] == "Sync" || fields[from + 2] == "Query")) {
            ++waits;
            counted = true;
        }
    }
    return waits;
}

TEST_P(Journal, JournalledDeleteCostsOneRoundTripMoreAndAReadNone)
{
    if (sqlite())
        GTEST_SKIP() << "SQLite runs in the process: no round trips";
    // A separate connection that starts without a context, so the plain costs can be measured
    // before the journalled ones.
    const auto provider = quarn::data::DataProvider::open(db->url());
    SqlConnection &c = *provider->sqlConnection();
    const QString listing = QStringLiteral("select LogonInfo.*,AuditProject.XMMC from LogonInfo left join AuditProject "
                                           "on LogonInfo.ProjID=AuditProject.XMID order by AuditProject.XMMC");

    const int plainRead = roundTrips(c, [&] { c.execute(listing, Text); });
    // Matches no row, but the server is still asked and still journals the statement, so it counts
    // among the entries at the end.
    const int plainDelete = roundTrips(c, [&] { c.execute(QStringLiteral("delete from LogonInfo where Computer='none'"), Text); });
    c.setJournalContext(Admin);
    const int journalledRead = roundTrips(c, [&] { c.execute(listing, Text); });
    const int journalledDelete = roundTrips(c, [&] { c.execute(RemoveWs1, Text); });

    // Puts the counts into the test report, where they can be read even when every check passes.
    RecordProperty("plain_read", plainRead);
    RecordProperty("plain_delete", plainDelete);
    RecordProperty("journalled_read", journalledRead);
    RecordProperty("journalled_delete", journalledDelete);
    EXPECT_EQ(plainRead, 1);
    EXPECT_EQ(plainDelete, 1);
    // With a context set, a read must cost no more than before: its kind is told from the text in
    // the client, without asking the server.
    EXPECT_EQ(journalledRead, plainRead);
    EXPECT_EQ(journalledDelete, plainDelete + 1); // the module's name for the server's journal
    EXPECT_EQ(entries().size(), 2); // the server journals the plain delete too
}

} // namespace
