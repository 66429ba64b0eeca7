// The rules that decide a logon lock's state from its host columns and what the machine or the
// server shows now, case by case; and what those columns are read from.
#include "quarn/app/locks/lockliveness.h"
#include "quarn/app/process/processidentity.h"

#include "quarn/data/filesystemkind.h"
#include "quarn/data/schema.h"

#include "support/testdb.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace quarn::liveness;

// Feeds hand-built host columns and a hand-built view of the machine or the server to
// judgeOnSqlite and judgeOnPostgres, so that no real clock, process or server takes part in those
// cases. The tables start from one plausible row and change just the columns a case is about, then
// compare the state and, in the main tables, ask for a reason as well. The remaining checks go to
// the real sources: stat lines, this process and machine, and a LogonInfo table brought up from
// its older form on the engines TestDatabase lists.
constexpr std::int64_t Now = 1'800'000'000;
// The last field, the file system id, is empty here, so in the tests that use this machine a row
// can be tied to it by its machine id alone.
const Machine Here{QStringLiteral("m-here"), QStringLiteral("boot-now"), QStringLiteral("pid:[4026531836]"), QString()};

// The baseline agrees with Here in machine, boot and process namespace, which leaves the decision
// to the probe. The default pid and start time are the ones the probes below and the pid check in
// the loop are written against; change them together.
HostFacts sqliteRow(std::int64_t pid = 4242, std::int64_t started = 777)
{
    HostFacts f;
    f.key = QStringLiteral("{K}");
    f.pid = pid;
    f.started = started;
    f.machine = Here.machineId;
    f.boot = Here.bootId;
    f.pidNamespace = Here.pidNamespace;
    f.beat = Now - 100; // stale: what decides here is the process
    // With this period the cases below take a beat 20 s old as fresh and one 26 s old as too old,
    // so the baseline's 100 s can never make a row live by its heartbeat.
    f.beatEvery = 10;
    return f;
}

struct SqliteCase
{
    const char *name;
    HostFacts facts;
    ProcessProbe probe; // what /proc shows for the row's pid
    LockState expected;
};

// Works on its own copy of the row, so a table entry can state its difference from the baseline in
// one expression without touching other entries.
HostFacts with(HostFacts f, const std::function<void(HostFacts &)> &change)
{
    change(f);
    return f;
}

TEST(LockRules, SqliteStateFollowsTheProcessHereAndTheHeartbeatElsewhere)
{
    // The fields are: process exists, its start time, it has ended. 777 is the start time in
    // sqliteRow, so 999 under the same pid means a different process. A start time that cannot be
    // read is nullopt and must give Unknown, since neither identity nor reuse is shown.
    const ProcessProbe running{true, 777, false}, gone{}, reused{true, 999, false}, zombie{true, 777, true},
        hidden{true, std::nullopt, false};
    // Probes are picked so that asking the wrong source gives the wrong answer. A row of another
    // machine with a 20 s old beat is Live although the probe says gone; the row from before the
    // last boot is Dead although the probe says running. Rows from another machine come out Live
    // or Unknown, not Dead: silence over there does not prove that the process ended.
    const SqliteCase cases[] = {
        {"own process running", sqliteRow(), running, LockState::Live},
        {"own process gone", sqliteRow(), gone, LockState::Dead},
        {"pid taken by a later process", sqliteRow(), reused, LockState::Dead},
        {"ended, not yet collected by its parent", sqliteRow(), zombie, LockState::Dead},
        {"process there but its start time hidden", sqliteRow(), hidden, LockState::Unknown},
        {"older host: no host columns", HostFacts{}, gone, LockState::Unknown},
        {"HostKey but no pid", with(sqliteRow(), [](HostFacts &f) { f.pid.reset(); }), gone, LockState::Unknown},
        {"another machine, fresh heartbeat",
         with(sqliteRow(), [](HostFacts &f) { f.machine = QStringLiteral("m-other"); f.boot = QStringLiteral("b-other"); f.beat = Now - 20; }),
         gone, LockState::Live},
        {"another machine, heartbeat just past two periods and the slack",
         with(sqliteRow(), [](HostFacts &f) { f.machine = QStringLiteral("m-other"); f.boot = QStringLiteral("b-other"); f.beat = Now - 26; }),
         gone, LockState::Unknown},
        {"another machine, no heartbeat promise",
         with(sqliteRow(), [](HostFacts &f) { f.boot = QStringLiteral("b-other"); f.machine = QStringLiteral("m-other"); f.beat = Now; f.beatEvery.reset(); }),
         gone, LockState::Unknown},
        {"another machine, heartbeat far ahead of our clock",
         with(sqliteRow(), [](HostFacts &f) { f.boot = QStringLiteral("b-other"); f.machine = QStringLiteral("m-other"); f.beat = Now + 3600; }),
         gone, LockState::Unknown},
        {"another machine, a promise out of bounds",
         with(sqliteRow(), [](HostFacts &f) { f.boot = QStringLiteral("b-other"); f.machine = QStringLiteral("m-other"); f.beat = Now - 100; f.beatEvery = 1'000'000; }),
         gone, LockState::Unknown},
        {"this machine before its last boot", with(sqliteRow(), [](HostFacts &f) { f.boot = QStringLiteral("boot-before"); }), running,
         LockState::Dead},
        {"before the last boot, unless a heartbeat is fresh (a clone of this machine)",
         with(sqliteRow(), [](HostFacts &f) { f.boot = QStringLiteral("boot-before"); f.beat = Now - 1; }), gone, LockState::Live},
        {"another process namespace of this boot: its pid means nothing here",
         with(sqliteRow(), [](HostFacts &f) { f.pidNamespace = QStringLiteral("pid:[1]"); }), gone, LockState::Unknown},
        {"another boot, no machine id to tie it to this machine",
         with(sqliteRow(), [](HostFacts &f) { f.boot = QStringLiteral("boot-before"); f.machine.reset(); }), gone, LockState::Unknown},
    };
    for (const SqliteCase &c : cases) {
        // The callback stands in for /proc. Its check catches a rule that asks about a pid other
        // than the row's, but it does not demand a call, because many cases are decided without
        // the process.
        LocalView view{Here, Now, [&](std::int64_t pid) {
                           EXPECT_EQ(pid, 4242) << c.name;
                           return c.probe;
                       }};
        const Verdict v = judgeOnSqlite(c.facts, view);
        EXPECT_EQ(v.state, c.expected) << c.name << ": " << v.why.toStdString();
        // Unknown verdicts need a reason too, not only the dead ones.
        EXPECT_FALSE(v.why.isEmpty()) << c.name;
    }
}

// A machine without a machine id (a chroot, a minimal container) is named by the local file
// system that holds the database; an earlier boot is tied to this machine by either name, and
// never by a name that many machines may share.
TEST(LockRules, AnEarlierBootIsThisMachineOnlyByItsMachineIdOrItsDatabasesLocalFileSystem)
{
    const QString fsHere = QStringLiteral("fs:0000ef53:1234abcd5678ef90");
    const Machine withId{QStringLiteral("m-here"), QStringLiteral("boot-now"), QStringLiteral("pid:[1]"), fsHere};
    const Machine withoutId{QString(), QStringLiteral("boot-now"), QStringLiteral("pid:[1]"), fsHere};
    // With neither a machine id nor a local file system this reader has no name at all, so it can
    // claim no row from another boot as its own.
    const Machine onAShare{QString(), QStringLiteral("boot-now"), QStringLiteral("pid:[1]"), QString()};
    const struct
    {
        const char *name;
        Machine reader;
        std::optional<QString> recorded; // HostMachine of a row from another boot
        LockState expected;
    } cases[] = {
        {"machine id recorded, same machine id", withId, QStringLiteral("m-here"), LockState::Dead},
        {"file system recorded by a host without a machine id; reader has one", withId, fsHere, LockState::Dead},
        {"file system recorded; reader without a machine id", withoutId, fsHere, LockState::Dead},
        {"another machine's id; reader without one", withoutId, QStringLiteral("m-other"), LockState::Unknown},
        {"another local file system (a copy elsewhere)", withoutId, QStringLiteral("fs:0000ef53:ffff"), LockState::Unknown},
        {"reader sees the file on a share: it names nothing", onAShare, fsHere, LockState::Unknown},
        {"nothing recorded", withoutId, std::nullopt, LockState::Unknown},
        {"nothing recorded, reader on a share", onAShare, std::nullopt, LockState::Unknown},
    };
    for (const auto &c : cases) {
        HostFacts f = sqliteRow();
        // The boot differs from every reader's and the beat stays 100 s old, so only the recorded
        // name decides. For withoutId, a row naming fsHere matches and is Dead, as no process
        // outlives a boot; one naming m-other is Unknown. The row also keeps a process namespace
        // other than the readers', so the Dead cases show that an earlier boot is settled without
        // it.
        f.boot = QStringLiteral("boot-before");
        f.machine = c.recorded;
        const LocalView view{c.reader, Now, [](std::int64_t) { return ProcessProbe{}; }};
        EXPECT_EQ(judgeOnSqlite(f, view).state, c.expected) << c.name;
    }
    // What a row records: the machine id first.
    EXPECT_EQ(withId.recorded(), QStringLiteral("m-here"));
    EXPECT_EQ(withoutId.recorded(), fsHere);
    EXPECT_TRUE(onAShare.recorded().isEmpty());
    // Two missing names must not count as equal. Otherwise a reader without a name would take the
    // rows of any other nameless host for its own and call them dead.
    EXPECT_FALSE(onAShare.isThisMachine(QString()));

    // Only a well-formed id names a machine: an image's placeholder would name every clone alike.
    const struct
    {
        // The accepted form is 32 lowercase hexadecimal digits; the same id in capitals, one digit
        // short or with hyphens is refused.
        const char *text;
        bool ok;
    } ids[] = {
        {"4d2f9c0e8b7a41f6a3c5d9e1f0b2a7c4", true}, {"uninitialized", false},
        {"00000000000000000000000000000000", false}, {"4D2F9C0E8B7A41F6A3C5D9E1F0B2A7C4", false},
        {"4d2f9c0e8b7a41f6a3c5d9e1f0b2a7c", false},  {"", false},
        {"4d2f9c0e-8b7a-41f6-a3c5-d9e1f0b2a7c4", false},
    };
    for (const auto &c : ids)
        EXPECT_EQ(isMachineId(QString::fromLatin1(c.text)), c.ok) << c.text;

    // This machine, for a database in a fresh folder: the file system names it where it is local.
    const QTemporaryDir dir;
    // filePath only builds the name and no database is created, so the file system has to be found
    // for a file that does not exist yet.
    const Machine here = Machine::current(dir.filePath(QStringLiteral("quarn.db")));
    // Compared with what the folder itself reports and not with a fixed value, since the temporary
    // folder may lie on any kind of file system.
    EXPECT_EQ(here.fileSystemId, quarn::data::fileSystemOf(dir.path()).id);
    // A missing machine id is accepted, as the test may run in a container that has none, but a
    // malformed one is not.
    EXPECT_TRUE(here.machineId.isEmpty() || isMachineId(here.machineId)) << here.machineId.toStdString();
    EXPECT_TRUE(Machine::current().fileSystemId.isEmpty());
}

TEST(LockRules, SilenceIsTheAgeOfARenewedHeartbeatWhateverTheState)
{
    const LocalView view{Here, Now, [](std::int64_t) { return ProcessProbe{true, 777, false}; }};
    const struct
    {
        const char *name;
        HostFacts facts;
        // Signed age of the beat, now minus beat; nullopt where no renewal was promised.
        std::optional<std::int64_t> silent;
    } cases[] = {
        {"running here, beat 100 s ago (frozen?)", sqliteRow(), 100},
        {"beat from a little ahead of our clock", with(sqliteRow(), [](HostFacts &f) { f.beat = Now + 3; }), -3},
        {"no heartbeat promise", with(sqliteRow(), [](HostFacts &f) { f.beatEvery.reset(); }), std::nullopt},
        {"older host: no host columns", HostFacts{}, std::nullopt},
    };
    // A beat at Now - 100 gives 100 and one at Now + 3 gives -3, so a clock difference is passed
    // on and not clamped to zero. Without a period the beat's age says nothing, even though the
    // row has a beat.
    for (const auto &c : cases)
        EXPECT_EQ(judgeOnSqlite(c.facts, view).silentSeconds, c.silent) << c.name;
}

TEST(LockRules, PostgresStateFollowsTheServersSessionAndTheLastBeat)
{
    constexpr std::int64_t Pid = 4711;
    // Long enough ago that the time allowed for reconnecting is over, so in the cases using it the
    // last beat or the session decides.
    constexpr std::int64_t Started = Now - 1000;
    const QString Role = QStringLiteral("ws1"), Tag = QStringLiteral("quarn-0123456789abcdef0123");
    // A promise of 2 s makes three periods 6 s. The older session column stays unset, so the
    // session can be found only by pid, role and tag.
    const auto row = [&](std::optional<std::int64_t> beat, std::optional<std::int64_t> every = 2) {
        HostFacts f;
        f.key = QStringLiteral("{K}");
        f.backendPid = Pid;
        f.role = Role;
        f.sessionTag = Tag;
        f.beat = beat;
        f.beatEvery = every;
        return f;
    };
    // The three keys share the pid; each of the other two differs from this one in a single part,
    // the role or the tag, so leaving out either part would turn a Dead case Live.
    const QString own = ServerView::sessionKey(Pid, Role, Tag);
    const QString samePidOtherRole = ServerView::sessionKey(Pid, QStringLiteral("ws2"), Tag);
    const QString samePidAndRoleOtherTag = ServerView::sessionKey(Pid, Role, QStringLiteral("quarn-ffffffffffffffffffff"));
    // Dead needs both limits passed. The last beat must be more than 6 s old: Now - 6 is still
    // Unknown, Now - 7 is Dead. The server must also have served for longer than the allowance,
    // with equality still Unknown. So a beat 10 s old on a server promoted 3 s ago stays Unknown.
    const std::int64_t periods = 3 * 2, allowance = periods + ReconnectAllowanceSeconds;
    HostFacts olderHost;
    olderHost.key = QStringLiteral("{K}");
    // Without a backend pid, role and tag there is no session to look up, so even a beat 500 s old
    // leaves this row Unknown.
    olderHost.session = 0x1234'5678'9abc;
    olderHost.beat = Now - 500;
    struct Case
    {
        const char *name;
        HostFacts facts;
        QString session; // the one session the server shows besides someone else's
        std::int64_t servingSince;
        LockState expected;
    } const cases[] = {
        {"its session is there", row(Now - 1), own, Started, LockState::Live},
        {"there, however long since the last beat (a busy host)", row(Now - 500), own, Started, LockState::Live},
        {"another role's session with the same pid proves nothing", row(Now - 500), samePidOtherRole, Started, LockState::Dead},
        {"the same role's later session of the same pid neither", row(Now - 500), samePidAndRoleOtherTag, Started, LockState::Dead},
        {"session gone, last beat three periods ago: may still re-bind", row(Now - periods), {}, Started, LockState::Unknown},
        {"session gone, last beat longer ago", row(Now - periods - 1), {}, Started, LockState::Dead},
        {"session gone with a restart a moment ago", row(Now - 5000), {}, Now - 3, LockState::Unknown},
        {"restart exactly the allowance ago", row(Now - 5000), {}, Now - allowance, LockState::Unknown},
        {"restart longer ago than a host needs to reconnect", row(Now - 5000), {}, Now - allowance - 1, LockState::Dead},
        // A promoted standby serves since its promotion, not since its (older) start.
        {"promoted a moment ago, last beat on the old primary before that", row(Now - periods - 4), {}, Now - 3, LockState::Unknown},
        {"promoted longer ago than a host needs to reconnect", row(Now - allowance - 9), {}, Now - allowance - 1, LockState::Dead},
        {"a promise out of bounds gets the longest periods", row(Now - 500, 0), {}, Started, LockState::Unknown},
        {"no beat", row(std::nullopt), {}, Started, LockState::Unknown},
        {"an older host's row (session lock key only)", olderHost, {}, Started, LockState::Unknown},
        {"older host: no host columns", HostFacts{}, {}, Started, LockState::Unknown},
    };
    for (const Case &c : cases) {
        ServerView view;
        if (!c.session.isEmpty())
            view.sessions.insert(c.session);
        // Keeps the set from ever being empty, so the rule has to find the row's own key and not
        // just some session.
        view.sessions.insert(ServerView::sessionKey(Pid + 1, QStringLiteral("ws2"), QStringLiteral("quarn-x"))); // someone else's
        view.servingSince = c.servingSince;
        view.now = Now;
        const Verdict v = judgeOnPostgres(c.facts, view);
        EXPECT_EQ(v.state, c.expected) << c.name << ": " << v.why.toStdString();
        EXPECT_FALSE(v.why.isEmpty()) << c.name;
    }
}

// The tail holds 18 fields, so the number put after it is field 22, the start time. The line with
// "a) b) (c d" can be read correctly only by counting from the last closing parenthesis.
TEST(LockRules, StatLinesAreReadAfterTheCommandName)
{
    // Fields 4 to 21: parent, group, session, terminal, ..., threads, interval timer.
    const auto tail = QByteArray(" 1 1 1 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 ");
    struct Case
    {
        QByteArray line;
        // nullopt means that the line must be refused; the start time beside it is then not looked
        // at.
        std::optional<char> state;
        std::int64_t started;
    } const cases[] = {
        {"123 (quarn) S" + tail + "98765 1000 200", 'S', 98765},
        {"123 (a) b) (c d) Z" + tail + "42 0", 'Z', 42}, // the name may hold ") " and blanks
        {"123 (quarn) S 1 2", std::nullopt, 0},              // cut short
        {"123 quarn S" + tail + "5", std::nullopt, 0},       // no parentheses
        {"123 (quarn) S" + tail + "-5", std::nullopt, 0},
    };
    for (const Case &c : cases) {
        const auto stat = parseStat(c.line);
        // Stops the test on a mismatch, because the lines below dereference the expected state
        // whenever a line was parsed.
        ASSERT_EQ(stat.has_value(), c.state.has_value()) << c.line.constData();
        if (stat) {
            EXPECT_EQ(stat->state, *c.state);
            EXPECT_EQ(stat->started, c.started);
        }
    }
    // This very process (whose name has no blank), counted field by field.
    QFile own(QStringLiteral("/proc/self/stat"));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    const QByteArray line = own.readAll();
    // The split counts from zero, so index 21 is field 22.
    EXPECT_EQ(parseStat(line)->started, line.split(' ').value(21).toLongLong());
    // As a lock of this machine would name it.
    const ProcessProbe self = probeProcess(currentPid());
    EXPECT_TRUE(self.exists);
    // Both sides must be in the same unit and from the same field: a lock records one and a reader
    // probes the other, and a difference would make a running host look like a reused pid.
    EXPECT_EQ(self.started, currentStartTime());
    EXPECT_FALSE(self.ended);
    EXPECT_FALSE(probeProcess(0).exists);
    // This does not fit a 32-bit pid, and cutting it down would give 0; it must count as no
    // process, not as some other one.
    EXPECT_FALSE(probeProcess(std::int64_t(1) << 40).exists);
    const Machine here = Machine::current();
    EXPECT_FALSE(here.bootId.isEmpty());
    EXPECT_TRUE(here.pidNamespace.startsWith(QStringLiteral("pid:["))) << here.pidNamespace.toStdString();
}

// The parameter is the database engine, so the upgrade runs once for each.
class LockColumnsUpgrade : public ::testing::TestWithParam<quarn::data::Engine>
{
};

TEST_P(LockColumnsUpgrade, AnOlderTableGetsTheHostColumnsAndKeepsEveryRow)
{
    // An engine that cannot be used here is skipped with its reason and does not fail the run.
    if (const QString why = TestDatabase::unavailableReason(GetParam()); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TestDatabase db(GetParam());
    // The test database comes with the table in its present form; it is replaced by one with just
    // the four older columns.
    db.exec(QStringLiteral("drop table LogonInfo"));
    // UserID has no type in the SQLite form, which leaves the text '12' as it was written instead
    // of turning it into a number.
    db.exec(GetParam() == quarn::data::Engine::Sqlite
                ? QStringLiteral("create table LogonInfo (Computer text, ProjID integer, UserID, LoginTime datetime)")
                : QStringLiteral("create table LogonInfo (Computer text, ProjID integer, UserID text, LoginTime timestamp)"));
    db.exec(QStringLiteral("insert into LogonInfo values ('PC-1', 1, 'A01', '2024-05-01 08:00:00'), ('PC-2', 2, '12', '2024-05-02 09:00:00')"));
    // Taken before the upgrade and ordered by Computer, as the row order is otherwise not fixed
    // and the comparison below needs it.
    const auto before = db.rows(QStringLiteral("select Computer, ProjID, UserID, LoginTime from LogonInfo order by Computer"));

    auto &connection = *db.provider()->sqlConnection();
    const bool sqlite = GetParam() == quarn::data::Engine::Sqlite;
    // A host's start mends a SQLite file; on a server the owner's --create does.
    for (int run = 0; run < 2; ++run) // a second run finds nothing to do
        sqlite ? quarn::data::ensureSchema(connection) : quarn::data::createSchema(connection);

    const QSet<QString> columns = quarn::data::logonInfoColumns(connection);
    // A column with no type for an engine must be absent there, so this fails on an extra column
    // as well as on a missing one. Names are compared in lower case.
    for (const auto &c : quarn::data::hostColumns())
        EXPECT_EQ(columns.contains(QString::fromLatin1(c.name).toLower()), (sqlite ? c.sqliteType : c.postgresType) != nullptr) << c.name;
    EXPECT_EQ(db.rows(QStringLiteral("select Computer, ProjID, UserID, LoginTime from LogonInfo order by Computer")), before);
    // The old rows get nulls and no made-up values, so they read as an older host's rows, which
    // the tables above judge Unknown.
    EXPECT_EQ(db.rows(QStringLiteral("select count(*) from LogonInfo where HostKey is null and HostPid is null and HostSession is null")),
              QList<QStringList>{{QStringLiteral("2")}});
}

INSTANTIATE_TEST_SUITE_P(Engines, LockColumnsUpgrade, ::testing::ValuesIn(TestDatabase::engines()), TestDatabase::paramName);

} // namespace
