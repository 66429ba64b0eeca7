// Which logon locks still have a running host, end to end: real quarn processes on a real
// database, killed, stopped, frozen or left running; rows of older hosts and of other machines;
// quarn --locks and quarn --sweep as an administrator runs them, alone and under churn.
#include "beatinghostsfixture.h"

#include "support/qtprinters.h"

#include "quarn/app/locks/locktable.h"
#include "quarn/app/host/mainwindow.h"
#include "quarn/app/process/processidentity.h"
#include "quarn/data/databaseaddress.h"
#include "quarn/data/schema.h"

#include "platform/controls/form.h"
#include "platform/controls/listview.h"
#include "platform/controls/toolbar.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>

namespace {

using quarn::data::Engine;
using quarn::liveness::LockState;
using quarn::locktable::Lock;

const QString Sweeper = QStringLiteral("WS-SWEEP");

enum class Action {
    Run,          // left running
    Kill,         // SIGKILL: no chance to clean up
    Stop,         // SIGTERM: removes its own lock
    Freeze,       // SIGSTOP: still there, doing nothing
    OldRow,       // a row of a host that keeps no liveness columns
    ElsewhereRun, // running, its row made to look written on another machine
    ElsewhereKill,
    EarlierBoot,  // a row of this machine from before its last boot
};

struct Case
{
    const char *computer;
    Action action;
    // Per engine; nullopt: no row is left.
    std::optional<LockState> onSqlite, onPostgres;
};

const Case Cases[] = {
    {"WS-RUN", Action::Run, LockState::Live, LockState::Live},
    {"WS-KILL-1", Action::Kill, LockState::Dead, LockState::Dead},
    {"WS-KILL-2", Action::Kill, LockState::Dead, LockState::Dead},
    {"WS-STOP", Action::Stop, std::nullopt, std::nullopt},
    {"WS-FROZEN", Action::Freeze, LockState::Live, LockState::Live},
    {"WS-OLD", Action::OldRow, LockState::Unknown, LockState::Unknown},
    // SQLite only: on PostgreSQL the server session decides, wherever the host runs.
    {"WS-FAR-RUN", Action::ElsewhereRun, LockState::Live, LockState::Live},
    {"WS-FAR-KILL", Action::ElsewhereKill, LockState::Unknown, LockState::Dead},
    {"WS-REBOOTED", Action::EarlierBoot, LockState::Dead, LockState::Dead},
};

class LockLiveness : public BeatingHostsFixture
{
protected:
    QList<Lock> judged() const { return quarn::locktable::read(*db->provider()->sqlConnection()); }
    std::optional<LockState> stateOf(const QList<Lock> &locks, const QString &computer) const
    {
        for (const Lock &l : locks)
            if (l.computer == computer)
                return l.verdict.state;
        return std::nullopt;
    }
    std::optional<LockState> expected(const Case &c) const
    {
        if (engine() == Engine::PostgreSql)
            return c.onPostgres;
        // By the rules the product goes by: a machine with no name for itself (no machine id, and
        // the database not on a local file system with an id) cannot tie an earlier boot to itself.
        if (c.action == Action::EarlierBoot && quarn::liveness::Machine::current(quarn::data::DatabaseAddress::parse(db->url()).path).recorded().isEmpty())
            return LockState::Unknown;
        return c.onSqlite;
    }

    QProcess &start(const QString &computer)
    {
        processes.push_back(startProcess(QStringLiteral("A01"), computer, 1));
        return *processes.back();
    }
    static void signal(QProcess &p, int sig) { ASSERT_EQ(::kill(pid_t(p.processId()), sig), 0); }

    void apply(const Case &c)
    {
        const QString computer = QString::fromLatin1(c.computer);
        const auto asElsewhere = [&] {
            db->exec(QStringLiteral("update LogonInfo set HostMachine = 'another-machine', HostBoot = 'another-boot' "
                                    "where Computer = '%1'").arg(computer));
        };
        switch (c.action) {
        case Action::Run: start(computer); break;
        case Action::Kill: {
            QProcess &p = start(computer);
            QElapsedTimer since;
            since.start();
            p.kill();
            p.waitForFinished(10000);
            // How long until a reader sees it dead.
            const QDeadlineTimer bound(10000);
            while (stateOf(judged(), computer) != LockState::Dead && !bound.hasExpired())
                QThread::msleep(5);
            std::printf("[ detection ] %s %s: dead %lld ms after SIGKILL\n", qPrintable(engineName(engine())), c.computer,
                        since.elapsed());
            break;
        }
        case Action::Stop: {
            QProcess &p = start(computer);
            p.terminate();
            ASSERT_TRUE(p.waitForFinished(20000));
            break;
        }
        case Action::Freeze: signal(start(computer), SIGSTOP); break;
        case Action::OldRow:
            db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('%1', 1, 'A01', '2024-05-01 08:00:00')")
                         .arg(computer));
            break;
        case Action::ElsewhereRun:
            start(computer);
            asElsewhere();
            break;
        case Action::ElsewhereKill: {
            QProcess &p = start(computer);
            asElsewhere();
            p.kill();
            p.waitForFinished(10000);
            break;
        }
        case Action::EarlierBoot: {
            start(computer);
            // The row as the same host would have left it before the machine restarted: the
            // machine it names is the one the host wrote.
            db->exec(QStringLiteral("update LogonInfo set HostBoot = 'an-earlier-boot' where Computer = '%1'").arg(computer));
            QProcess &p = *processes.back();
            p.kill();
            p.waitForFinished(10000);
            break;
        }
        }
    }

    // quarn --sweep as the administrator: on PostgreSQL logged in as the administrator's role,
    // whose right to remove any lock the server grants.
    QStringList sweepArguments(bool dryRun = false)
    {
        const QString url = engine() == Engine::PostgreSql ? roleFor(AdministratorId).url() : db->url();
        QStringList args{QStringLiteral("--database"), url, QStringLiteral("--sweep"), QStringLiteral("--computer"), Sweeper,
                         QStringLiteral("--user"), AdministratorId};
        if (dryRun)
            args << QStringLiteral("--dry-run");
        return args;
    }
    QProcessEnvironment sweepEnvironment()
    {
        return engine() == Engine::PostgreSql ? roleFor(AdministratorId).environment() : QProcessEnvironment::systemEnvironment();
    }
    ProcessRun sweep(bool dryRun = false)
    {
        QList<std::pair<QString, QString>> env;
        if (engine() == Engine::PostgreSql)
            env = {{QStringLiteral("PGPASSWORD"), roleFor(AdministratorId).password()}};
        return runQuarn(sweepArguments(dryRun), env);
    }
    // The sweeps' journal entries, each as the removal of the one host key whose locks it lists.
    QStringList journalledRemovals() const
    {
        QStringList statements;
        for (const QStringList &row : db->rows(QStringLiteral("select distinct j.EntryID, l.HostKey from ChangeJournal j "
                                                              "join ChangeJournalLock l on l.EntryID = j.EntryID "
                                                              "where j.Kind = 'sweep' order by 1")))
            statements << quarn::locktable::removalStatement(row[1]);
        return statements;
    }
    QString keyOf(const QString &computer) const
    {
        return db->rows(QStringLiteral("select HostKey from LogonInfo where Computer = '%1'").arg(computer)).value(0).value(0);
    }
};

INSTANTIATE_TEST_SUITE_P(Engines, LockLiveness, ::testing::ValuesIn(TestDatabase::engines()), TestDatabase::paramName);

TEST_P(LockLiveness, EachLockReachesItsStateWithinTheBoundAndTheSweepRemovesExactlyTheDead)
{
    QMap<QString, QString> keys; // computer -> HostKey, read before any removal
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.computer);
        keys.insert(QString::fromLatin1(c.computer), QString());
        apply(c);
        keys[QString::fromLatin1(c.computer)] = keyOf(QString::fromLatin1(c.computer));
    }

    // Bound: a killed host is dead as soon as its process (or its server session) is gone; a
    // heartbeat is stale two periods and the slack after the last beat.
    const int boundMs = (2 * HeartbeatSeconds + quarn::liveness::HeartbeatSlackSeconds) * 1000 + 5000;
    QList<Lock> locks;
    QSet<QString> reached;
    const QDeadlineTimer deadline(boundMs);
    do {
        locks = judged();
        for (const Case &c : Cases)
            if (stateOf(locks, QString::fromLatin1(c.computer)) == expected(c))
                reached.insert(QString::fromLatin1(c.computer));
        if (reached.size() == int(std::size(Cases)))
            break;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    for (const Case &c : Cases)
        EXPECT_EQ(stateOf(locks, QString::fromLatin1(c.computer)), expected(c)) << c.computer;
    // The frozen host and the old row stay as they are however long one waits: nothing here ages.
    for (const Lock &l : locks)
        EXPECT_FALSE(l.verdict.why.isEmpty()) << l.computer.toStdString();

    // What quarn --locks prints: one line per lock with its state.
    const ProcessRun shown = runQuarn({QStringLiteral("--database"), db->url(), QStringLiteral("--locks")}, {{QStringLiteral("COLUMNS"), QStringLiteral("200")}});
    ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    for (const Case &c : Cases) {
        const QStringList lines = shown.out.split(QLatin1Char('\n'));
        const auto found = std::find_if(lines.cbegin(), lines.cend(),
                                        [&](const QString &l) { return l.contains(QString::fromLatin1(c.computer) + QLatin1Char(' ')); });
        if (!expected(c)) {
            EXPECT_EQ(found, lines.cend()) << c.computer;
            continue;
        }
        ASSERT_NE(found, lines.cend()) << c.computer << "\n" << shown.out.toStdString();
        EXPECT_TRUE(found->contains(quarn::liveness::stateText(*expected(c)))) << found->toStdString();
    }

    // A dry run removes nothing, then the sweep removes exactly the dead, each journalled once.
    const auto before = this->locks();
    ProcessRun dry = sweep(true);
    EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_TRUE(dry.out.contains(QStringLiteral("演练"))) << dry.out.toStdString();
    EXPECT_EQ(this->locks(), before);
    EXPECT_TRUE(journalledRemovals().isEmpty());

    ProcessRun swept = sweep();
    EXPECT_EQ(swept.exitCode, 0) << swept.err.toStdString();
    QStringList expectedRemovals;
    QStringList left;
    for (const Case &c : Cases) {
        const auto state = expected(c);
        if (state == LockState::Dead)
            expectedRemovals << quarn::locktable::removalStatement(keys.value(QString::fromLatin1(c.computer)));
        else if (state)
            left << QString::fromLatin1(c.computer);
    }
    left.sort();
    QStringList present;
    for (const QStringList &row : this->locks())
        present << row[0];
    EXPECT_EQ(present, left);
    QStringList journalled = journalledRemovals();
    journalled.sort();
    expectedRemovals.sort();
    EXPECT_EQ(journalled, expectedRemovals);
    EXPECT_TRUE(swept.out.contains(QStringLiteral("已删除 %1 个垃圾锁").arg(expectedRemovals.size()))) << swept.out.toStdString();

    // A second sweep finds nothing more to do.
    swept = sweep();
    EXPECT_EQ(swept.exitCode, 0);
    EXPECT_TRUE(swept.out.contains(QStringLiteral("已删除 0 个垃圾锁"))) << swept.out.toStdString();
    EXPECT_EQ(journalledRemovals().size(), expectedRemovals.size());
}

TEST_P(LockLiveness, UnderChurnNoLiveLockIsSweptAndEveryDeadOneIs)
{
    struct Host
    {
        std::unique_ptr<QProcess> process;
        QString computer, key;
        enum { Running, Killed, Stopped } fate = Running;
    };
    std::vector<Host> hosts;
    std::vector<std::unique_ptr<QProcess>> sweeps;
    QRandomGenerator random(GetParam() == Engine::Sqlite ? 16 : 61);
    const auto sweepNow = [&] {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setProcessEnvironment(sweepEnvironment());
        p->start(QStringLiteral(QUARN_BINARY), sweepArguments());
        sweeps.push_back(std::move(p));
    };
    for (int round = 0; round < 8; ++round) {
        for (int i = 0; i < 2; ++i) {
            Host h;
            h.computer = QStringLiteral("WS-%1-%2").arg(round).arg(i);
            h.process = startProcess(QStringLiteral("A01"), h.computer, 1);
            h.key = keyOf(h.computer);
            ASSERT_FALSE(h.key.isEmpty());
            hosts.push_back(std::move(h));
        }
        sweepNow(); // runs while the next hosts start and stop
        std::vector<Host *> running;
        for (Host &h : hosts)
            if (h.fate == Host::Running)
                running.push_back(&h);
        Host &victim = *running[random.bounded(int(running.size()))];
        if (random.bounded(2) == 0) {
            victim.process->kill();
            victim.fate = Host::Killed;
        } else {
            victim.process->terminate();
            victim.fate = Host::Stopped;
        }
        ASSERT_TRUE(victim.process->waitForFinished(20000));
    }
    for (auto &s : sweeps) {
        ASSERT_TRUE(s->waitForFinished(60000));
        EXPECT_EQ(s->exitCode(), 0);
    }
    // On PostgreSQL a lock whose session just ended stays unknown for three heartbeat periods
    // (its host may be re-binding it): the last sweep comes once the last victim's is over.
    const QDeadlineTimer settled((3 * HeartbeatSeconds + 3) * 1000);
    while (!settled.hasExpired()) {
        const QList<Lock> now = judged();
        if (std::none_of(now.cbegin(), now.cend(), [](const Lock &l) { return l.verdict.state == LockState::Unknown; }))
            break;
        QThread::msleep(100);
    }
    ProcessRun last = sweep();
    ASSERT_EQ(last.exitCode, 0) << last.err.toStdString();

    QSet<QString> present;
    for (const QStringList &row : db->rows(QStringLiteral("select HostKey from LogonInfo")))
        present.insert(row[0]);
    const QStringList removals = journalledRemovals();
    int killed = 0;
    for (const Host &h : hosts) {
        SCOPED_TRACE(h.computer.toStdString());
        const QString removal = quarn::locktable::removalStatement(h.key);
        switch (h.fate) {
        case Host::Running:
            EXPECT_TRUE(present.contains(h.key)) << "a live host's lock was removed";
            EXPECT_FALSE(removals.contains(removal));
            EXPECT_EQ(h.process->state(), QProcess::Running);
            break;
        case Host::Killed:
            ++killed;
            EXPECT_FALSE(present.contains(h.key));
            EXPECT_EQ(removals.count(removal), 1);
            break;
        case Host::Stopped:
            EXPECT_FALSE(present.contains(h.key));
            EXPECT_FALSE(removals.contains(removal)) << "its host removed it itself";
            break;
        }
    }
    EXPECT_EQ(removals.size(), killed);
    for (Host &h : hosts)
        if (h.fate == Host::Running)
            processes.push_back(std::move(h.process));
}

TEST_P(LockLiveness, TheModulesListingOfTheSameTableIsUnchangedRowForRow)
{
    processes.push_back(startProcess(QStringLiteral("A01"), QStringLiteral("WS-LIVE"), 1));
    db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('WS-OLD', 1, 'A01', '2024-05-01 08:00:00')"));
    auto &admin = startHost(AdministratorId, QStringLiteral("WS-ADMIN"), 1);
    admin.runCommand(QStringLiteral("SPY"));
    platform::ListView *list = managerList(admin);
    ASSERT_NE(list, nullptr);
    const auto shown = [&] {
        QList<QStringList> rows;
        for (int r = 0; r < list->count(); ++r)
            rows.append(list->rowTexts(r));
        std::sort(rows.begin(), rows.end()); // the listing reads in no particular order
        return rows;
    };
    const QList<QStringList> withHostColumns = shown();
    ASSERT_EQ(withHostColumns.size(), 3);

    // The same rows without any host column, as an older host's table has them, and with them
    // added again by a newer host while this one's window is open: the statement the window's
    // connection had read the table's shape for must not read its columns by the old shape.
    // Each click ends its turn, as in the host's event loop: the reads' snapshot ends with it.
    const auto refresh = [&] {
        managerWindow(admin)->findChild<platform::Toolbar *>(QStringLiteral("Toolbar1"))->click(QStringLiteral("Refresh"));
        QCoreApplication::processEvents();
    };
    QCoreApplication::processEvents();
    if (engine() == Engine::Sqlite)
        db->dropLogonInfoRules(); // the journal's trigger names HostKey, which an older file lacks
    for (const auto &c : quarn::data::hostColumns())
        if (engine() == Engine::Sqlite ? c.sqliteType : c.postgresType)
            db->exec(QStringLiteral("alter table LogonInfo drop column %1").arg(QLatin1String(c.name)));
    refresh();
    EXPECT_EQ(shown(), withHostColumns);
    engine() == Engine::Sqlite ? quarn::data::ensureSchema(*db->provider()->sqlConnection())
                               : quarn::data::createSchema(*db->provider()->sqlConnection());
    refresh();
    EXPECT_EQ(shown(), withHostColumns);
}

} // namespace

namespace {
// The server decides who may sweep: a workstation's role removes no other user's garbage lock.
TEST_P(LockLiveness, OnlyTheAdministratorsRoleMaySweepAnotherUsersLock)
{
    if (engine() != Engine::PostgreSql)
        GTEST_SKIP() << "SQLite has no users: whoever can write the file can sweep";
    QProcess &dead = *processes.emplace_back(startProcess(QStringLiteral("12"), QStringLiteral("WS-DEAD"), 1));
    dead.kill();
    dead.waitForFinished(10000);
    const QDeadlineTimer bound(10000);
    while (stateOf(judged(), QStringLiteral("WS-DEAD")) != LockState::Dead && !bound.hasExpired())
        QThread::msleep(20);
    ASSERT_EQ(stateOf(judged(), QStringLiteral("WS-DEAD")), LockState::Dead);

    const TestRole &workstation = roleFor(QStringLiteral("A01"));
    const ProcessRun refused = runQuarn({QStringLiteral("--database"), workstation.url(), QStringLiteral("--sweep"),
                                         QStringLiteral("--computer"), QStringLiteral("WS-A01"), QStringLiteral("--user"), QStringLiteral("A01")},
                                        {{QStringLiteral("PGPASSWORD"), workstation.password()}});
    EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
    EXPECT_TRUE(refused.out.contains(QStringLiteral("服务器拒绝删除 1 个垃圾锁"))) << refused.out.toStdString();
    EXPECT_EQ(stateOf(judged(), QStringLiteral("WS-DEAD")), LockState::Dead) << "still there";
    EXPECT_EQ(count(QStringLiteral("ChangeJournal")), 0);

    const ProcessRun swept = sweep();
    EXPECT_EQ(swept.exitCode, 0) << swept.err.toStdString();
    EXPECT_TRUE(swept.out.contains(QStringLiteral("已删除 1 个垃圾锁"))) << swept.out.toStdString();
    EXPECT_FALSE(stateOf(judged(), QStringLiteral("WS-DEAD")));
    EXPECT_EQ(journalledRemovals().size(), 1);
}
} // namespace
