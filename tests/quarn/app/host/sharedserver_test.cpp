// Hosts as separate processes on a site's shared server that misbehaves as real ones do: it
// freezes (its processes stopped, as a frozen machine or a pulled cable between switch and
// server leaves them: connections stay open, nothing answers), or its primary dies and a
// streaming standby is promoted. Each case's time is measured against its bound.

#include "boxanswerer.h"
#include "hostfixture.h"

#include "support/privatepgserver.h"
#include "support/scopedenv.h"

#include "quarn/app/host/host.h"
#include "quarn/app/locks/hostliveness.h"
#include "quarn/app/process/cleanexit.h"
#include "quarn/data/accounts.h"
#include "quarn/data/dataprovider.h"
#include "quarn/data/waitbounds.h"

#include "platform/controls/listview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <memory>

namespace {

namespace bounds = quarn::data::bounds;

// Room for a loaded machine on top of each bound.
constexpr int kMarginMs = 5000;
// What the hosts are started with: a beat every second, a statement may run one second.
constexpr int kHeartbeatSeconds = 1;
constexpr int kStatementSeconds = 1;
constexpr int kNoAnswerBoundMs = kStatementSeconds * 1000 + bounds::AnswerGraceMs;

// A quarn process and everything it wrote to its log so far.
struct RunningHost
{
    QString computer;
    std::unique_ptr<QProcess> process;
    QString log;

    const QString &readLog()
    {
        if (process->state() == QProcess::Running)
            process->waitForReadyRead(20); // what the child wrote reaches QProcess only while it waits
        log += QString::fromUtf8(process->readAllStandardError());
        return log;
    }
    // Waits until the log says `text`; the time it took, or -1.
    qint64 awaitLog(const QString &text, int patienceMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!readLog().contains(text)) {
            if (clock.elapsed() > patienceMs || process->state() == QProcess::NotRunning)
                return -1;
            process->waitForReadyRead(100);
        }
        return clock.elapsed();
    }
};

class SharedServerHosts : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        if (IsSkipped())
            return;
        if (const QString why = primary.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        password = std::make_unique<ScopedEnv>("PGPASSWORD", primary.password());
        quarn::data::OpenOptions create;
        create.create = true;
        // The server's test role owns the tables, so its account can only be an administrator's:
        // the administrator at every workstation, who may also open the manager window.
        const auto owner = quarn::data::DataProvider::open(primary.url(), create);
        quarn::data::accounts::add(*owner->sqlConnection(), {QUrl(primary.url()).userName(), AdministratorId, true});
    }
    void TearDown() override
    {
        for (auto &h : hosts)
            if (h.process->state() != QProcess::NotRunning) {
                h.process->kill();
                h.process->waitForFinished();
            }
        hosts.clear();
        HostFixture::TearDown();
    }

    RunningHost &start(const QString &url, const QString &computer)
    {
        auto p = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUARN_HEARTBEAT_SECONDS"), QString::number(kHeartbeatSeconds));
        env.insert(QStringLiteral("QUARN_STATEMENT_SECONDS"), QString::number(kStatementSeconds));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(QUARN_BINARY), processArguments(url, AdministratorId, computer, 1));
        EXPECT_TRUE(p->waitForStarted(10000));
        hosts.push_back({computer, std::move(p), {}});
        return hosts.back();
    }
    // The locks on the server at `url`, by computer.
    static QStringList lockedComputers(const QString &url)
    {
        QStringList computers;
        const auto rows = quarn::data::DataProvider::open(url)->connection()->execute(
            QStringLiteral("select Computer from LogonInfo order by Computer"), host::IDatabaseConnection::Text);
        for (; !rows->eof(); rows->moveNext())
            computers << rows->field(0).toText();
        return computers;
    }
    static bool awaitLocks(const QString &url, const QStringList &computers, int patienceMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (lockedComputers(url) != computers) {
            if (clock.elapsed() > patienceMs)
                return false;
            QThread::msleep(100);
        }
        return true;
    }

    PrivatePgServer primary;
    std::unique_ptr<ScopedEnv> password;
    std::vector<RunningHost> hosts;
};

// The server freezes under two running hosts. Each heartbeat waits for the client's bound, then
// the connection counts as lost; SIGTERM ends a host within the exit bound whether it comes
// while a statement waits for the server (the cancel request has its own bound) or while the
// host tries to reconnect; each says it left its lock behind, and exits with the code for it.
TEST_F(SharedServerHosts, FrozenServerCostsEachWaitItsBoundAndEveryHostStillExitsInTime)
{
    // The string's own connect timeout: a reconnect to the frozen server gives up after 2 s.
    const QString url = primary.url() + QStringLiteral("?connect_timeout=2");
    start(url, QStringLiteral("WS-1"));
    start(url, QStringLiteral("WS-2"));
    ASSERT_TRUE(awaitLocks(primary.url(), {QStringLiteral("WS-1"), QStringLiteral("WS-2")}, 30000));
    QThread::msleep(1500); // a beat or two made: the hosts are idle between beats

    primary.freeze();
    QElapsedTimer frozen;
    frozen.start();
    // WS-1 is told to exit while its beat waits for the server.
    QThread::msleep(kHeartbeatSeconds * 1000 + 500);
    ::kill(pid_t(hosts[0].process->processId()), SIGTERM);
    const qint64 firstSignal = frozen.elapsed();
    // WS-2's beat gives up after the bound and the host goes on, trying to reconnect.
    const qint64 noAnswer = hosts[1].awaitLog(QStringLiteral("秒没有回应，连接已放弃"), kHeartbeatSeconds * 1000 + kNoAnswerBoundMs + kMarginMs);
    ASSERT_GE(noAnswer, 0) << hosts[1].log.toStdString();
    const qint64 noAnswerAfterFreeze = frozen.elapsed();
    QThread::msleep(1000);
    ::kill(pid_t(hosts[1].process->processId()), SIGTERM);
    const qint64 secondSignal = frozen.elapsed();

    for (RunningHost &h : hosts) {
        SCOPED_TRACE(h.computer.toStdString());
        ASSERT_TRUE(h.process->waitForFinished(bounds::ExitMs + kMarginMs)) << h.readLog().toStdString();
        const qint64 took = frozen.elapsed() - (&h == &hosts[0] ? firstSignal : secondSignal);
        h.readLog();
        std::printf("measured: frozen server, %s exited %lld ms after SIGTERM (bound %d ms)\n", qPrintable(h.computer),
                    static_cast<long long>(took), bounds::ExitMs);
        EXPECT_LT(took, bounds::ExitMs) << h.log.toStdString();
        EXPECT_EQ(h.process->exitStatus(), QProcess::NormalExit) << h.log.toStdString();
        EXPECT_EQ(h.process->exitCode(), quarn::LockLeftBehindExitCode) << h.log.toStdString();
        EXPECT_TRUE(h.log.contains(QStringLiteral("登录锁留在数据库中"))) << h.log.toStdString();
    }
    std::printf("measured: frozen server, a heartbeat gave up %lld ms after the freeze (bound %d ms + a beat period)\n",
                static_cast<long long>(noAnswerAfterFreeze), kNoAnswerBoundMs);
    EXPECT_LT(noAnswerAfterFreeze, kHeartbeatSeconds * 1000 + kNoAnswerBoundMs + kMarginMs);
    primary.thaw();
    // What the hosts said they left is there.
    EXPECT_EQ(lockedComputers(primary.url()), (QStringList{QStringLiteral("WS-1"), QStringLiteral("WS-2")}));
}

// The primary dies and its streaming standby is promoted. Three hosts' locks came to the standby
// by replication; a fourth host logged on while the standby was down, so its lock never arrived.
// On the two-host failover string every host reconnects to the new primary and re-proves its
// lock there (the fourth writes its own again); --locks and the administrator's window work on
// the same string; a clean exit leaves no lock.
TEST_F(SharedServerHosts, AcrossAPromotionEveryHostReprovesItsLockOnTheNewPrimary)
{
    PrivatePgServer standby;
    if (const QString why = standby.startStandbyOf(primary); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString failover = QStringLiteral("postgresql://logonspy@127.0.0.1:%1,127.0.0.1:%2/logonspy"
                                            "?target_session_attrs=read-write&connect_timeout=2")
                                 .arg(primary.port(), standby.port());
    const QStringList replicated = {QStringLiteral("WS-1"), QStringLiteral("WS-2"), QStringLiteral("WS-3")};
    for (const QString &computer : replicated)
        start(failover, computer);
    ASSERT_TRUE(awaitLocks(primary.url(), replicated, 30000));
    ASSERT_TRUE(awaitLocks(standby.url(), replicated, 30000)) << "the standby did not replay the locks";
    standby.stopFast();
    start(failover, QStringLiteral("WS-4"));
    const QStringList all = replicated + QStringList{QStringLiteral("WS-4")};
    ASSERT_TRUE(awaitLocks(primary.url(), all, 30000));

    primary.stopImmediately();
    standby.startAgain();
    standby.promote();
    QElapsedTimer promoted;
    promoted.start();
    ASSERT_EQ(lockedComputers(standby.url()), replicated) << "the fourth lock came across after all";

    // --locks on the failover string: every lock live again, on the new primary's word.
    const auto liveLocks = [&] {
        const ProcessRun run = runQuarn({QStringLiteral("--database"), failover, QStringLiteral("--locks"), QStringLiteral("--state"),
                                         QStringLiteral("live"), QStringLiteral("--format"), QStringLiteral("tsv")});
        QStringList computers;
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        const int column = lines.isEmpty() ? -1 : int(lines[0].split(u'\t').indexOf(QStringLiteral("computer")));
        for (qsizetype i = 1; column >= 0 && i < lines.size(); ++i)
            computers << lines[i].split(u'\t').value(column);
        computers.sort();
        return computers;
    };
    const int boundMs = 2 * kHeartbeatSeconds * 1000 + 2000; // a beat to find the old primary gone, one to reconnect
    QStringList live;
    while ((live = liveLocks()) != all && promoted.elapsed() < boundMs + 3 * kMarginMs)
        QThread::msleep(200);
    const qint64 reproved = promoted.elapsed();
    std::printf("measured: failover, %lld of %lld hosts' locks live on the new primary %lld ms after the promotion "
                "(bound %d ms)\n",
                static_cast<long long>(live.size()), static_cast<long long>(all.size()), static_cast<long long>(reproved), boundMs);
    ASSERT_EQ(live, all) << hosts[3].readLog().toStdString();
    EXPECT_TRUE(hosts[3].readLog().contains(QStringLiteral("已重新写入"))) << hosts[3].log.toStdString();
    EXPECT_LT(reproved, boundMs + kMarginMs);

    // The administrator's window on the same string lists them (and its own host's lock).
    quarn::HostOptions admin = hostOptions(AdministratorId, QStringLiteral("WS-ADMIN"));
    admin.databaseUrl = failover;
    {
        // A message box would be a failure: it is closed and recorded.
        BoxAnswerer nobody({QStringLiteral("<Esc>"), QStringLiteral("<Esc>"), QStringLiteral("<Esc>")});
        quarn::Host window(admin);
        window.start();
        window.runCommand(QStringLiteral("SPY"));
        ASSERT_NE(managerList(window), nullptr);
        EXPECT_EQ(managerList(window)->count(), all.size() + 1);
        for (const auto &box : nobody.seen())
            ADD_FAILURE() << "the window said: " << box.text.toStdString();
        window.shutdown();
    }

    for (RunningHost &h : hosts)
        h.process->terminate();
    for (RunningHost &h : hosts) {
        SCOPED_TRACE(h.computer.toStdString());
        ASSERT_TRUE(h.process->waitForFinished(bounds::ExitMs + kMarginMs));
        EXPECT_EQ(h.process->exitStatus(), QProcess::NormalExit) << h.readLog().toStdString();
        EXPECT_EQ(h.process->exitCode(), 0) << h.readLog().toStdString();
    }
    EXPECT_TRUE(lockedComputers(standby.url()).isEmpty());
}

// The server ends a host's session (an administrator's pg_terminate_backend, a pooler, a restart)
// and the next statement to reopen the connection is not the heartbeat but the module's: the
// lock is bound to the new session as soon as that statement is done, not a heartbeat later.
TEST_F(SharedServerHosts, AReconnectBindsTheLockToTheNewSessionAtOnce)
{
    constexpr int heartbeatSeconds = 30; // so that no beat comes in between
    const ScopedEnv beat("QUARN_HEARTBEAT_SECONDS", QString::number(heartbeatSeconds));
    quarn::HostOptions options = hostOptions(AdministratorId, QStringLiteral("WS-R"));
    options.databaseUrl = primary.url();
    BoxAnswerer nobody({QStringLiteral("<Esc>"), QStringLiteral("<Esc>")});
    quarn::Host host(options);
    host.start();
    ASSERT_NE(host.hostLiveness(), nullptr);

    const auto owner = quarn::data::DataProvider::open(primary.url());
    const auto ask = [&](const QString &sql) {
        return owner->sqlConnection()->executeWithValues(sql).rows->field(0).toTextOrEmpty();
    };
    const QString state = QStringLiteral("select quarn_lock_state(HostBackendPid, HostRole, HostSessionTag, HostBeat, HostBeatEvery) "
                                         "from LogonInfo where Computer = 'WS-R'");
    ASSERT_EQ(ask(state), QStringLiteral("live"));
    const QString pid = ask(QStringLiteral("select HostBackendPid::text from LogonInfo where Computer = 'WS-R'"));
    ASSERT_EQ(ask(QStringLiteral("select pg_terminate_backend(%1)::text").arg(pid)), QStringLiteral("true"));
    QElapsedTimer ended;
    ended.start();
    while (ask(QStringLiteral("select count(*)::text from pg_stat_activity where pid = %1").arg(pid)) != QStringLiteral("0")
           && ended.elapsed() < 5000)
        QThread::msleep(20);
    ASSERT_EQ(ask(state), QStringLiteral("unknown")) << "the session is gone, the host may still re-bind";

    QElapsedTimer sinceReconnect;
    sinceReconnect.start();
    host.runCommand(QStringLiteral("SPY")); // its first statement opens the connection again
    ASSERT_NE(managerList(host), nullptr);
    const qint64 commandMs = sinceReconnect.elapsed();
    // Bound: far below a heartbeat period (a beat would re-bind it only after 30 s).
    constexpr int boundMs = 5000;
    while (ask(state) != QStringLiteral("live") && sinceReconnect.elapsed() < boundMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const qint64 reboundMs = sinceReconnect.elapsed();
    std::printf("measured: reconnect by another statement, the lock re-bound %lld ms after it (the command took %lld ms; "
                "bound %d ms, heartbeat %d s)\n",
                static_cast<long long>(reboundMs), static_cast<long long>(commandMs), boundMs, heartbeatSeconds);
    EXPECT_EQ(ask(state), QStringLiteral("live"));
    EXPECT_LT(reboundMs, boundMs);
    EXPECT_EQ(host.hostLiveness()->rebinds(), 1);
    EXPECT_NE(ask(QStringLiteral("select HostBackendPid::text from LogonInfo where Computer = 'WS-R'")), pid);
    for (const auto &box : nobody.seen())
        ADD_FAILURE() << "the host said: " << box.text.toStdString();
    host.shutdown();
    EXPECT_TRUE(lockedComputers(primary.url()).isEmpty());
}

} // namespace
