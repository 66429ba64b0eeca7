// Hosts as separate processes while the database is held by another program or its server
// restarts: logging on and off within their bounds, termination signals that end a blocked
// host, and locks that survive neither a restart nor a short hold.

#include "hostfixture.h"

#include "support/pgsessions.h"
#include "support/privatepgserver.h"
#include "support/scopedenv.h"
#include "support/sqliteholder.h"

#include "quarn/app/process/cleanexit.h"
#include "quarn/data/accounts.h"
#include "quarn/data/lockfunctions.h"
#include "quarn/data/waitbounds.h"

#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <memory>

namespace {

namespace bounds = quarn::data::bounds;

// Room for a loaded machine on top of each bound.
constexpr int kMarginMs = 5000;

// How the database is held against the host, and on what.
enum class Holder { SqliteRollbackJournal, SqliteWal, PostgreSql };

std::string holderName(Holder h)
{
    switch (h) {
    case Holder::SqliteRollbackJournal: return "SQLiteRollbackJournal";
    case Holder::SqliteWal: return "SQLiteWal";
    case Holder::PostgreSql: return "PostgreSQL";
    }
    return {};
}

enum class SignalPlan { None, One, OneThenTwoMore, ThreeAtOnce };

// One row: what the host does around the hold and what must come of it.
struct HoldCase
{
    const char *name;
    bool hostRunsBeforeHold;  // logged on before the hold begins (else it starts during the hold)
    SignalPlan signalling;         // sent once the host is blocked (or, when it ran before, at once)
    int releaseAfterMs;       // the hold ends this long after the host's first try to remove its
                              // lock failed; 0: once the host is gone
    int exitCode;             // what the host ends with
    bool lockLeft;            // whether the host's lock is in LogonInfo afterwards
    int boundMs;              // from the last signal (or the host's start) to its end, before the margin
    QStringList inLog;        // what the host's log says ("%step%": the step that waits at logon)
};

void PrintTo(const HoldCase &c, std::ostream *os) { *os << c.name; }

const QString kBusy = QStringLiteral("数据库忙：等待其他连接释放锁");
const QString kCancelled = QStringLiteral("宿主程序正在退出，语句已取消。");
// Logged when the first try to remove the lock has waited its whole lock wait: from here on the
// host is in its second try, which waits for the hold again at once.
const QString kRemovalFailedOnce = QStringLiteral("删除登录锁：第 1 次尝试失败");

const HoldCase kHoldCases[] = {
    // Logon: tried again until the retry time is up, then the start fails as busy.
    {"LogonDuringHold", false, SignalPlan::None, 0, 1, false, bounds::HostRetryMs + bounds::LockWaitMs,
     {QStringLiteral("%step%：第 1 次尝试失败"), QStringLiteral("无法启动"), kBusy}},
    // Logoff: the same, and the lock is left behind, saying so and in the exit code.
    {"LogoffDuringHold", true, SignalPlan::One, 0, quarn::LockLeftBehindExitCode, true, bounds::HostRetryMs + bounds::LockWaitMs,
     {QStringLiteral("删除登录锁：第 1 次尝试失败"), QStringLiteral("无法删除计算机"),
      QStringLiteral("（2 次尝试，"), kBusy}},
    // A hold shorter than the retry time: the lock goes once the hold ends.
    {"LogoffDuringAShortHold", true, SignalPlan::One, 1500, 0, false, bounds::HostRetryMs,
     {QStringLiteral("删除登录锁：第 1 次尝试失败"), kBusy, QStringLiteral("删除登录锁：第 2 次尝试成功")}},
    // A host blocked at logon ends at once on SIGTERM, and writes no lock.
    {"SignalWhileBlockedAtLogon", false, SignalPlan::One, 0, 1, false, 0,
     {QStringLiteral("收到终止信号，正在退出"), QStringLiteral("无法启动"), kCancelled}},
    // A host blocked removing its lock gives up at once on the signals after the first.
    {"MoreSignalsWhileBlockedAtLogoff", true, SignalPlan::OneThenTwoMore, 0, quarn::LockLeftBehindExitCode, true, 0,
     {QStringLiteral("无法删除计算机"), kCancelled}},
    // Signals in a row, the further ones before the removal began: it gives up after its first
    // try. (The bound has a lock wait more: a host that has only just written its lock may still
    // be reading when the hold begins, and a rollback-journal hold blocks readers.)
    {"SignalsInARowBeforeTheLogoff", true, SignalPlan::ThreeAtOnce, 0, quarn::LockLeftBehindExitCode, true, 2 * bounds::LockWaitMs,
     {QStringLiteral("无法删除计算机"), QStringLiteral("（1 次尝试，")}},
};

class HostUnderHold : public HostFixture, public ::testing::WithParamInterface<std::tuple<Holder, HoldCase>>
{
protected:
    quarn::data::Engine engine() const override
    {
        return std::get<0>(GetParam()) == Holder::PostgreSql ? quarn::data::Engine::PostgreSql : quarn::data::Engine::Sqlite;
    }
    Holder holder() const { return std::get<0>(GetParam()); }

    void SetUp() override
    {
        HostFixture::SetUp();
        if (IsSkipped())
            return;
        if (holder() != Holder::PostgreSql) {
            // Set on the test database's own connection, the only one open: the mode changes only
            // while no other connection has the file.
            const QString mode = holder() == Holder::SqliteWal ? QStringLiteral("wal") : QStringLiteral("delete");
            db->exec(QStringLiteral("pragma journal_mode=") + mode);
            ASSERT_EQ(sqliteJournalMode(path()), mode);
        }
    }

    QString path() const { return db->url().mid(int(sizeof("sqlite:")) - 1); }

    // The step that waits for the hold at logon. A rollback-journal file held exclusively blocks
    // readers too, so the host already waits reading the schema; in WAL mode readers go on and
    // only the write of the lock waits; PostgreSQL's table lock stops the insert.
    QString waitingStep() const
    {
        return holder() == Holder::SqliteRollbackJournal ? QStringLiteral("打开数据库") : QStringLiteral("写入登录锁");
    }

    void hold()
    {
        if (holder() == Holder::PostgreSql) {
            m_pgHold = std::make_unique<PgTableLock>(db->url(), QStringLiteral("LogonInfo"));
        } else {
            m_sqliteHold = std::make_unique<SqliteHolder>(path(), QStringLiteral("begin exclusive"));
            ASSERT_TRUE(m_sqliteHold->holds()) << m_sqliteHold->error().toStdString();
        }
    }
    void release()
    {
        m_pgHold.reset();
        m_sqliteHold.reset();
    }

    // A workstation of user A01; on PostgreSQL logged in as a role of its own with that account.
    std::unique_ptr<QProcess> launch(const QString &computer)
    {
        const QString user = QStringLiteral("A01");
        const bool pg = holder() == Holder::PostgreSql;
        auto process = std::make_unique<QProcess>();
        auto env = pg ? roleFor(user).environment() : QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(env);
        process->setReadChannel(QProcess::StandardError); // its log, read while it runs
        process->start(QStringLiteral(QUARN_BINARY), processArguments(pg ? roleFor(user).url() : db->url(), user, computer, 1));
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // Reads the host's log into `log` until it holds `text`; false if the host ended or
    // `patienceMs` passed first. A loaded machine may take seconds to bring a host to the step
    // a test means, so the log says when it is there, not the clock.
    static bool waitForLog(QProcess &host, QByteArray &log, const QString &text, int patienceMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!QString::fromUtf8(log).contains(text)) {
            if (clock.elapsed() > patienceMs || host.state() != QProcess::Running)
                return false;
            host.waitForReadyRead(50);
            log += host.readAllStandardError();
        }
        return true;
    }

    std::unique_ptr<PgTableLock> m_pgHold;
    std::unique_ptr<SqliteHolder> m_sqliteHold;
};

void sendSignal(QProcess &process, int signal) { ::kill(pid_t(process.processId()), signal); }

TEST_P(HostUnderHold, EndsWithinItsBoundAndLeavesItsLockOnlyWhereItMust)
{
    const HoldCase &c = std::get<1>(GetParam());
    const QString computer = QStringLiteral("WS-HOLD");
    std::unique_ptr<QProcess> host;
    if (c.hostRunsBeforeHold) {
        host = launch(computer);
        QElapsedTimer logon;
        logon.start();
        while (locks().isEmpty() && host->state() == QProcess::Running && logon.elapsed() < 30000)
            QThread::msleep(50);
        ASSERT_EQ(locks().size(), 1) << host->readAllStandardError().toStdString();
    }
    hold();
    QByteArray logBytes;
    QElapsedTimer fromLast;
    if (!host) {
        host = launch(computer);
        fromLast.start();
        if (c.signalling != SignalPlan::None)
            QThread::msleep(1500); // well into its wait
    }
    if (c.signalling != SignalPlan::None) {
        sendSignal(*host, SIGTERM);
        if (c.signalling == SignalPlan::ThreeAtOnce) {
            sendSignal(*host, SIGTERM);
            sendSignal(*host, SIGINT);
        }
        fromLast.start();
    }
    if (c.signalling == SignalPlan::OneThenTwoMore || c.releaseAfterMs > 0) {
        // Only once its removal waits: the event loop may take long to quit on a loaded machine.
        ASSERT_TRUE(waitForLog(*host, logBytes, kRemovalFailedOnce, bounds::ExitMs)) << logBytes.toStdString();
    }
    if (c.signalling == SignalPlan::OneThenTwoMore) {
        QThread::msleep(500); // the second try starts right after the line: into its wait
        sendSignal(*host, SIGTERM);
        sendSignal(*host, SIGINT);
        fromLast.start();
    }
    if (c.releaseAfterMs > 0) {
        QThread::msleep(c.releaseAfterMs);
        release();
    }
    const bool finished = host->waitForFinished(c.boundMs + kMarginMs + 10000);
    const qint64 took = fromLast.elapsed();
    release();
    ASSERT_TRUE(finished) << "still running after " << took << " ms";
    const QString log = QString::fromUtf8(logBytes + host->readAllStandardError());
    std::printf("measured: %s/%s %lld ms\n", holderName(holder()).c_str(), c.name, static_cast<long long>(took));
    RecordProperty("took_ms", std::to_string(took));

    EXPECT_EQ(host->exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(host->exitCode(), c.exitCode) << log.toStdString();
    EXPECT_LT(took, c.boundMs + kMarginMs) << log.toStdString();
    if (c.boundMs >= bounds::HostRetryMs + bounds::LockWaitMs && c.releaseAfterMs == 0) { // a whole retry
        EXPECT_GE(took, bounds::HostRetryMs) << "it kept trying for its retry time";
    }
    for (QString expected : c.inLog)
        EXPECT_TRUE(log.contains(expected.replace(QStringLiteral("%step%"), waitingStep()))) << expected.toStdString() << " in\n"
                                                                                           << log.toStdString();
    EXPECT_EQ(locks().size(), c.lockLeft ? 1 : 0) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("退出未能按时完成"))) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Holds, HostUnderHold,
                         ::testing::Combine(::testing::Values(Holder::SqliteRollbackJournal, Holder::SqliteWal, Holder::PostgreSql),
                                            ::testing::ValuesIn(kHoldCases)),
                         [](const auto &info) {
                             return holderName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });


// Twenty workstations on a private server that restarts while they are idle; then each exits
// cleanly, after the server is back or while it is still down.
struct RestartCase
{
    const char *name;
    bool exitWhileDown; // the signals come while the server is down; it is back 2 s later
};

void PrintTo(const RestartCase &c, std::ostream *os) { *os << c.name; }

class HostsAcrossARestart : public HostFixture, public ::testing::WithParamInterface<RestartCase>
{
protected:
    // As many as one account may hold at once.
    static constexpr int kHosts = quarn::data::lockfunctions::MaxLocksPerAccount;

    void SetUp() override
    {
        HostFixture::SetUp();
        if (IsSkipped())
            return;
        if (const QString why = server.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        password = std::make_unique<ScopedEnv>("PGPASSWORD", server.password());
        quarn::data::OpenOptions create;
        create.create = true;
        // The server's test role owns the tables, so its account can only be an administrator's:
        // user U1 at every workstation, which is all that is tested here.
        const auto owner = quarn::data::DataProvider::open(server.url(), create);
        quarn::data::accounts::add(*owner->sqlConnection(), {QUrl(server.url()).userName(), QStringLiteral("U1"), true});
    }
    void TearDown() override
    {
        for (auto &p : processes)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        processes.clear();
        HostFixture::TearDown();
    }

    int serverLocks() const
    {
        return int(quarn::data::DataProvider::open(server.url())
                       ->connection()
                       ->execute(QStringLiteral("select count(*) from LogonInfo"), host::IDatabaseConnection::Text)
                       ->field(0)
                       .toLong());
    }

    PrivatePgServer server;
    std::unique_ptr<ScopedEnv> password;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_P(HostsAcrossARestart, EveryHostThatExitsCleanlyRemovesItsLock)
{
    const RestartCase &c = GetParam();
    for (int i = 1; i <= kHosts; ++i) {
        auto p = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(QUARN_BINARY), processArguments(server.url(), QStringLiteral("U1"), QStringLiteral("WS-%1").arg(i), 1));
        ASSERT_TRUE(p->waitForStarted(10000));
        processes.push_back(std::move(p));
    }
    QElapsedTimer wait;
    wait.start();
    while (serverLocks() < kHosts && wait.elapsed() < 60000)
        QThread::msleep(100);
    ASSERT_EQ(serverLocks(), kHosts);

    if (c.exitWhileDown)
        server.stopFast();
    else
        server.restart();
    QElapsedTimer exiting;
    exiting.start();
    for (auto &p : processes)
        p->terminate();
    if (c.exitWhileDown) {
        QThread::msleep(2000);
        server.startAgain();
    }
    int retried = 0;
    for (auto &p : processes) {
        ASSERT_TRUE(p->waitForFinished(bounds::ExitMs + kMarginMs));
        const QString log = QString::fromUtf8(p->readAllStandardError());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << log.toStdString();
        EXPECT_EQ(p->exitCode(), 0) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("无法删除计算机"))) << log.toStdString();
        retried += log.contains(QStringLiteral("次尝试成功")) && log.contains(QStringLiteral("删除登录锁：第"));
    }
    const qint64 took = exiting.elapsed();
    std::printf("measured: restart/%s %d hosts exited in %lld ms, %d after retries\n", c.name, kHosts,
                static_cast<long long>(took), retried);
    RecordProperty("took_ms", std::to_string(took));
    EXPECT_EQ(serverLocks(), 0);
    if (c.exitWhileDown)
        EXPECT_EQ(retried, kHosts) << "each found the server down and tried again";
    else
        EXPECT_EQ(retried, 0) << "each noticed the restart before its statement and reconnected first";
    EXPECT_LT(took, (c.exitWhileDown ? 2000 + bounds::HostRetryMs : bounds::HostRetryMs) + kMarginMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostsAcrossARestart,
                         ::testing::Values(RestartCase{"ExitAfterARestart", false}, RestartCase{"ExitWhileTheServerIsDown", true}),
                         [](const auto &info) { return std::string(info.param.name); });


// The administrator's window waits for another session's lock on AuditProject (the listing's
// join), so the host is blocked inside a module's statement, its own lock already written.
struct BlockedCase
{
    const char *name;
    int signal;
};

void PrintTo(const BlockedCase &c, std::ostream *os) { *os << c.name; }

class HostBlockedInTheManager : public HostFixture, public ::testing::WithParamInterface<BlockedCase>
{
protected:
    quarn::data::Engine engine() const override { return quarn::data::Engine::PostgreSql; }

    // The pid of the session that waits for a lock, once there is one; 0 when none came.
    qint64 waitingSession(int patienceMs) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < patienceMs) {
            const auto rows = db->rows(QStringLiteral("select pid from pg_stat_activity where datname = current_database() "
                                                      "and wait_event_type = 'Lock' and pid <> pg_backend_pid()"));
            if (!rows.isEmpty())
                return rows[0][0].toLongLong();
            QThread::msleep(20);
        }
        return 0;
    }
    bool sessionGone(qint64 pid) const
    {
        return db->rows(QStringLiteral("select count(*) from pg_stat_activity where pid = %1").arg(pid)) == QList<QStringList>{{"0"}};
    }
};

TEST_P(HostBlockedInTheManager, EndsWithinItsBound)
{
    const BlockedCase &c = GetParam();
    PgTableLock held(db->url(), QStringLiteral("AuditProject"));
    QProcess host;
    const TestRole &administrator = roleFor(AdministratorId);
    auto env = administrator.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(QUARN_BINARY), processArguments(administrator.url(), AdministratorId, QStringLiteral("WS-ADMIN"), 1)
                                                 << QStringLiteral("--command") << QStringLiteral("SPY"));
    ASSERT_TRUE(host.waitForStarted(10000));
    // Found well within the lock wait bound, after which the listing would fail by itself.
    const qint64 pid = waitingSession(bounds::LockWaitMs - 500);
    ASSERT_NE(pid, 0) << "the manager's listing never waited";
    ASSERT_EQ(locks().size(), 1);

    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(host.processId()), c.signal);
    if (c.signal == SIGKILL) {
        // The server notices the vanished client while the statement still waits: its session
        // ends at the next check of the client's socket, not when the lock wait runs out.
        while (!sessionGone(pid) && clock.elapsed() < bounds::LockWaitMs + kMarginMs)
            QThread::msleep(20);
        const qint64 took = clock.elapsed();
        std::printf("measured: killed host's session ended by the server after %lld ms\n", static_cast<long long>(took));
        EXPECT_TRUE(sessionGone(pid));
        EXPECT_LT(took, bounds::LockWaitMs - 500) << "ended by the client check (every " << bounds::ClientCheckIntervalMs << " ms)";
        ASSERT_TRUE(host.waitForFinished(10000));
        EXPECT_EQ(locks().size(), 1) << "a killed host leaves its lock";
        return;
    }
    ASSERT_TRUE(host.waitForFinished(bounds::ExitMs));
    const qint64 took = clock.elapsed();
    const QString log = QString::fromUtf8(host.readAllStandardError());
    std::printf("measured: host blocked in the manager ended %lld ms after the signal\n", static_cast<long long>(took));
    EXPECT_LT(took, kMarginMs) << log.toStdString();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(host.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("这条消息不再显示"))) << log.toStdString();
    EXPECT_TRUE(locks().isEmpty()) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostBlockedInTheManager,
                         ::testing::Values(BlockedCase{"SigtermEndsItAndItsLockGoes", SIGTERM},
                                           BlockedCase{"SigintEndsItAndItsLockGoes", SIGINT},
                                           BlockedCase{"KilledItsSessionEndsOnTheServer", SIGKILL}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
