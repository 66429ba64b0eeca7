// Lock liveness against a PostgreSQL server of the test's own: a server restart must not make a
// running host's lock look dead, and a host whose machine vanished from the network (its
// connection cut without a goodbye) has a dead lock once the server has given up on it.
#include "support/privatepgserver.h"
#include "support/qtprinters.h"
#include "support/scopedenv.h"

#include "quarn/app/locks/locktable.h"
#include "quarn/data/accounts.h"
#include "quarn/data/dataprovider.h"

#include "platform/error.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <memory>

namespace {

using quarn::liveness::LockState;

constexpr int HeartbeatSeconds = 1;

class ServerLiveness : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = server.start(serverSettings(), hbaLines()); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        m_password.emplace("PGPASSWORD", server.password());
        // The tables with their rules, owned by the server's test role, and two accounts: a
        // workstation and the administrator. The whole cluster goes with the test.
        quarn::data::OpenOptions create;
        create.create = true;
        const auto owner = quarn::data::DataProvider::open(server.url(), create);
        for (const Role *role : {&workstation, &administrator}) {
            owner->sqlConnection()->executeWithValues(
                QStringLiteral("create role %1 login password '%2'").arg(role->name, role->password)); // names and hex of ours
            quarn::data::accounts::add(*owner->sqlConnection(), {role->name, role->userId, role == &administrator});
        }
        // A lock taken in the very second the server started is not proven to be younger than
        // the server (whole seconds), and stays unknown for a while once its session is gone.
        QThread::sleep(2);
    }
    void TearDown() override
    {
        for (auto &p : hosts) {
            p->kill();
            p->waitForFinished(10000);
        }
    }
    virtual QStringList serverSettings() const { return {}; }

    // A workstation's host on the server at `address` (through `prefix`, e.g. into a network
    // namespace), once its lock is written.
    QProcess &startHost(const QString &computer, const QString &address = QStringLiteral("127.0.0.1"), const QStringList &prefix = {})
    {
        return startHostOn(computer, workstation.url(server, address), prefix);
    }
    // The same on the database address `url`.
    QProcess &startHostOn(const QString &computer, const QString &url, const QStringList &prefix = {})
    {
        auto p = std::make_unique<QProcess>();
        auto env = workstation.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUARN_HEARTBEAT_SECONDS"), QString::number(HeartbeatSeconds));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList args{QStringLiteral("--database"), url, QStringLiteral("--user"), QStringLiteral("A01"),
                               QStringLiteral("--computer"), computer};
        if (prefix.isEmpty())
            p->start(QStringLiteral(QUARN_BINARY), args);
        else
            p->start(prefix.first(), prefix.mid(1) + QStringList{QStringLiteral(QUARN_BINARY)} + args);
        EXPECT_TRUE(p->waitForStarted(10000));
        hosts.push_back(std::move(p));
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && !states().contains(computer) && hosts.back()->state() != QProcess::NotRunning)
            QThread::msleep(50);
        EXPECT_TRUE(states().contains(computer)) << "no lock of " << computer.toStdString();
        return *hosts.back();
    }

    // Computer -> state, judged on a connection of its own (a restart ends every other); empty
    // while the server cannot be reached.
    QMap<QString, LockState> states() const { return statesOn(server); }
    QMap<QString, LockState> statesOn(const PrivatePgServer &on) const
    {
        QMap<QString, LockState> out;
        try {
            const auto provider = quarn::data::DataProvider::open(on.url());
            for (const auto &l : quarn::locktable::read(*provider->sqlConnection()))
                out.insert(l.computer, l.verdict.state);
        } catch (const platform::Error &) {
        }
        return out;
    }
    bool waitFor(const QString &computer, LockState state, int ms) const { return waitFor(computer, state, ms, server); }
    bool waitFor(const QString &computer, LockState state, int ms, const PrivatePgServer &on) const
    {
        const QDeadlineTimer deadline(ms);
        do {
            if (const auto now = statesOn(on); now.contains(computer) && now.value(computer) == state)
                return true;
            QThread::msleep(100);
        } while (!deadline.hasExpired());
        return false;
    }

    // Seconds since the server started, by its own clock.
    double serverUptime() const
    {
        const auto provider = quarn::data::DataProvider::open(server.url());
        return provider->sqlConnection()
            ->executeWithValues(QStringLiteral("select extract(epoch from now() - pg_postmaster_start_time())::float8"))
            .rows->field(0)
            .toDouble();
    }

    QString sweep() const { return sweepOn(server); }
    QString sweepOn(const PrivatePgServer &on) const
    {
        QProcess p;
        p.setProcessEnvironment(administrator.environment());
        p.start(QStringLiteral(QUARN_BINARY), {QStringLiteral("--database"), administrator.url(on), QStringLiteral("--sweep"),
                                               QStringLiteral("--computer"), QStringLiteral("WS-SWEEP")});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    PrivatePgServer server;
    std::vector<std::unique_ptr<QProcess>> hosts;

    struct Role
    {
        QString name, userId, password;
        QString url(const PrivatePgServer &server, const QString &address = QStringLiteral("127.0.0.1")) const
        {
            return QStringLiteral("postgresql://%1@%2:%3/logonspy").arg(name, address, server.port());
        }
        QProcessEnvironment environment() const
        {
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PGPASSWORD"), password);
            return env;
        }
    };
    const Role workstation{QStringLiteral("quarn_ws"), QStringLiteral("A01"), randomPassword()};
    const Role administrator{QStringLiteral("quarn_admin"), QStringLiteral("5B7F2C69-D1E7-4B25-8E3A-6C29F07B5D14"), randomPassword()};
    std::optional<ScopedEnv> m_password; // the owner's, for this process's own connections

    static QString randomPassword() { return QString::number(QRandomGenerator::system()->generate64(), 16); }
    virtual QStringList hbaLines() const { return {}; }
};

TEST_F(ServerLiveness, ARestartNeverMakesARunningHostsLockDeadAndTheKilledOneIsDeadOnceHostsHadTimeToReconnect)
{
    startHost(QStringLiteral("WS-LIVE-1"));
    startHost(QStringLiteral("WS-LIVE-2"));
    QProcess &killed = startHost(QStringLiteral("WS-KILLED"));
    killed.kill();
    killed.waitForFinished(10000);
    ASSERT_TRUE(waitFor(QStringLiteral("WS-KILLED"), LockState::Dead, 5000));

    server.stopImmediately();
    server.startAgain();
    QElapsedTimer sinceRestart;
    sinceRestart.start();

    // Right after the restart no session holds a lock: a sweep now must leave the running hosts'.
    const QString early = sweep();
    EXPECT_TRUE(early.contains(QStringLiteral("已删除 0 个垃圾锁"))) << early.toStdString();

    const int allowanceMs = (3 * HeartbeatSeconds + quarn::liveness::ReconnectAllowanceSeconds) * 1000;
    qint64 backMs = -1, killedDeadMs = -1;
    double uptimeWhenDead = -1;
    const QDeadlineTimer deadline(allowanceMs + 15000);
    while (!deadline.hasExpired() && (backMs < 0 || killedDeadMs < 0)) {
        const auto now = states();
        if (now.isEmpty()) {
            QThread::msleep(100);
            continue;
        }
        for (const char *live : {"WS-LIVE-1", "WS-LIVE-2"})
            EXPECT_NE(now.value(QString::fromLatin1(live), LockState::Dead), LockState::Dead)
                << live << " looked dead " << sinceRestart.elapsed() << " ms after the restart";
        if (backMs < 0 && now.value(QStringLiteral("WS-LIVE-1")) == LockState::Live && now.value(QStringLiteral("WS-LIVE-2")) == LockState::Live)
            backMs = sinceRestart.elapsed();
        if (now.value(QStringLiteral("WS-KILLED")) == LockState::Dead) {
            if (killedDeadMs < 0) {
                killedDeadMs = sinceRestart.elapsed();
                uptimeWhenDead = serverUptime();
            }
        } else {
            EXPECT_EQ(now.value(QStringLiteral("WS-KILLED")), LockState::Unknown);
        }
        QThread::msleep(200);
    }
    std::printf("[ restart ] running hosts live again %lld ms after the restart; the killed host's lock dead after %lld ms "
                "(allowance %d ms)\n", backMs, killedDeadMs, allowanceMs);
    EXPECT_GE(backMs, 0) << "a running host did not take its session lock up again";
    EXPECT_LE(backMs, allowanceMs);
    // Not before a running host would have had its chance, as the server counts it.
    EXPECT_GE(uptimeWhenDead, allowanceMs / 1000.0);

    const QString late = sweep();
    EXPECT_TRUE(late.contains(QStringLiteral("已删除 1 个垃圾锁"))) << late.toStdString();
    const auto left = states();
    EXPECT_EQ(left.keys(), (QStringList{QStringLiteral("WS-LIVE-1"), QStringLiteral("WS-LIVE-2")}));

    // And they still remove their own locks when they stop.
    for (auto &h : hosts)
        if (h->state() == QProcess::Running) {
            h->terminate();
            EXPECT_TRUE(h->waitForFinished(30000));
            EXPECT_EQ(h->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(h->exitCode(), 0);
        }
    EXPECT_TRUE(states().isEmpty()) << QStringList(states().keys()).join(' ').toStdString();
}

// The primary dies and its streaming standby is promoted only some heartbeat periods later (a
// failover by hand). The standby started long before the hosts' last beats on the old primary;
// still the time a host has to re-bind its lock counts from the promotion: a host that has not
// come back yet has an unknown lock on the new primary, a sweep there leaves it, and it is live
// again once its host is back; a host that never comes back has a dead lock once that time is
// over, and only then.
TEST_F(ServerLiveness, AfterASlowPromotionTheTimeToRebindCountsFromThePromotion)
{
    PrivatePgServer standby;
    if (const QString why = standby.startStandbyOf(server); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString failover = QStringLiteral("postgresql://%1@127.0.0.1:%2,127.0.0.1:%3/logonspy"
                                            "?target_session_attrs=read-write&connect_timeout=2")
                                 .arg(workstation.name, server.port(), standby.port());
    QProcess &slow = startHostOn(QStringLiteral("WS-SLOW"), failover);
    QProcess &gone = startHostOn(QStringLiteral("WS-GONE"), failover);
    const QDeadlineTimer replayed(20000);
    while (statesOn(standby).size() < 2 && !replayed.hasExpired())
        QThread::msleep(100);
    ASSERT_EQ(statesOn(standby).keys(), (QStringList{QStringLiteral("WS-GONE"), QStringLiteral("WS-SLOW")}));

    gone.kill();
    gone.waitForFinished(10000);
    // A host that takes its time to come back (a busy or suspended machine).
    ASSERT_EQ(::kill(pid_t(slow.processId()), SIGSTOP), 0);
    server.stopImmediately();
    // Both last beats are more than three heartbeat periods old when the promotion comes.
    QThread::sleep(3 * HeartbeatSeconds + 2);
    standby.promote();
    QElapsedTimer sincePromotion;
    sincePromotion.start();
    {
        // A reader in a read-only transaction is answered (from now) but records no sighting.
        const auto reader = quarn::data::DataProvider::open(standby.url());
        auto &c = *reader->sqlConnection();
        const auto value = [&c](const QString &sql) { return c.executeWithValues(sql).rows->field(0).toInt64(); };
        const std::int64_t now = value(QStringLiteral("select floor(extract(epoch from clock_timestamp()))::bigint"));
        c.executeWithValues(QStringLiteral("begin transaction read only"));
        EXPECT_GE(value(QStringLiteral("select quarn_serving_since()")), now);
        c.executeWithValues(QStringLiteral("commit"));
        EXPECT_EQ(value(QStringLiteral("select count(*) from ServerTimeline")), 0);
    }

    const auto after = statesOn(standby);
    EXPECT_EQ(after.value(QStringLiteral("WS-SLOW")), LockState::Unknown);
    EXPECT_EQ(after.value(QStringLiteral("WS-GONE")), LockState::Unknown);
    const QString early = sweepOn(standby);
    EXPECT_TRUE(early.contains(QStringLiteral("已删除 0 个垃圾锁"))) << early.toStdString();
    // The first sighting of the new timeline is recorded, after the promotion; the old primary's
    // first timeline never needed one.
    EXPECT_EQ(quarn::data::DataProvider::open(standby.url())
                  ->sqlConnection()
                  ->executeWithValues(QStringLiteral("select string_agg(Timeline::text, ',') from ServerTimeline"))
                  .rows->field(0)
                  .toTextOrEmpty(),
              QStringLiteral("2"));

    ::kill(pid_t(slow.processId()), SIGCONT);
    const int allowanceMs = (3 * HeartbeatSeconds + quarn::liveness::ReconnectAllowanceSeconds) * 1000;
    EXPECT_TRUE(waitFor(QStringLiteral("WS-SLOW"), LockState::Live, allowanceMs, standby)) << "the host did not re-bind its lock";
    const qint64 slowBackMs = sincePromotion.elapsed();

    qint64 goneDeadMs = -1;
    const QDeadlineTimer deadline(allowanceMs + 15000);
    while (!deadline.hasExpired() && goneDeadMs < 0) {
        const auto now = statesOn(standby);
        EXPECT_NE(now.value(QStringLiteral("WS-SLOW"), LockState::Dead), LockState::Dead);
        if (now.value(QStringLiteral("WS-GONE")) == LockState::Dead) {
            goneDeadMs = sincePromotion.elapsed();
        } else if (sincePromotion.elapsed() < allowanceMs / 2) { // a sweep at any time in it (well inside, on a loaded machine)
            EXPECT_TRUE(sweepOn(standby).contains(QStringLiteral("已删除 0 个垃圾锁"))) << sincePromotion.elapsed() << " ms";
        }
        QThread::msleep(200);
    }
    std::printf("[ promotion ] slow host live again %lld ms after the promotion; the gone host's lock dead after %lld ms "
                "(allowance %d ms, counted from the promotion)\n",
                slowBackMs, goneDeadMs, allowanceMs);
    ASSERT_GE(goneDeadMs, 0) << "the lock of a host that never came back is still not dead";
    EXPECT_GE(goneDeadMs, allowanceMs);

    const QString late = sweepOn(standby);
    EXPECT_TRUE(late.contains(QStringLiteral("已删除 1 个垃圾锁"))) << late.toStdString();
    EXPECT_EQ(statesOn(standby).keys(), QStringList{QStringLiteral("WS-SLOW")});
    slow.terminate();
    EXPECT_TRUE(slow.waitForFinished(30000));
    EXPECT_EQ(slow.exitCode(), 0);
    EXPECT_TRUE(statesOn(standby).isEmpty());
}

// A host in a network namespace of its own, joined to the server by a veth pair whose far end
// is then taken down: from the server's side its packets simply stop.
class VanishedMachine : public ServerLiveness
{
protected:
    QStringList serverSettings() const override
    {
        // The server's own probing of idle clients, unless the host's session sets its own.
        return {QStringLiteral("tcp_keepalives_idle = 5"), QStringLiteral("tcp_keepalives_interval = 2"),
                QStringLiteral("tcp_keepalives_count = 3"), QStringLiteral("listen_addresses = '127.0.0.1,%1'").arg(m_serverAddress)};
    }
    QStringList hbaLines() const override { return {QStringLiteral("host all all %1 scram-sha-256").arg(m_network)}; }
    void SetUp() override
    {
        const int n = int(::getpid() % 200) + 20;
        m_ns = QStringLiteral("quarn-ws-%1").arg(::getpid());
        m_near = QStringLiteral("qws%1a").arg(::getpid() % 100000);
        m_far = QStringLiteral("qws%1b").arg(::getpid() % 100000);
        m_serverAddress = QStringLiteral("10.231.%1.1").arg(n);
        const QString far = QStringLiteral("10.231.%1.2/30").arg(n);
        const QList<QStringList> steps{
            {QStringLiteral("netns"), QStringLiteral("add"), m_ns},
            {QStringLiteral("link"), QStringLiteral("add"), m_near, QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
             QStringLiteral("name"), m_far},
            {QStringLiteral("link"), QStringLiteral("set"), m_far, QStringLiteral("netns"), m_ns},
            {QStringLiteral("addr"), QStringLiteral("add"), m_serverAddress + QStringLiteral("/30"), QStringLiteral("dev"), m_near},
            {QStringLiteral("link"), QStringLiteral("set"), m_near, QStringLiteral("up")},
            {QStringLiteral("-n"), m_ns, QStringLiteral("addr"), QStringLiteral("add"), far, QStringLiteral("dev"), m_far},
            {QStringLiteral("-n"), m_ns, QStringLiteral("link"), QStringLiteral("set"), m_far, QStringLiteral("up")},
            {QStringLiteral("-n"), m_ns, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
        };
        for (const QStringList &step : steps) {
            QProcess ip;
            ip.start(QStringLiteral("ip"), step);
            if (!ip.waitForFinished(10000) || ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0) {
                const QString why = QString::fromLocal8Bit(ip.readAllStandardError()).trimmed();
                removeNamespace();
                GTEST_SKIP() << "no network namespace for a vanishing machine (ip " << step.join(' ').toStdString()
                             << ": " << why.toStdString() << ")";
            }
        }
        m_network = QStringLiteral("10.231.%1.0/30").arg(n);
        ServerLiveness::SetUp();
    }
    void TearDown() override
    {
        ServerLiveness::TearDown();
        removeNamespace();
    }
    void removeNamespace()
    {
        QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), m_ns});
        QProcess::execute(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("del"), m_near});
    }
    void cut()
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {QStringLiteral("-n"), m_ns, QStringLiteral("link"), QStringLiteral("set"),
                                                         m_far, QStringLiteral("down")}),
                  0);
    }
    QStringList inNamespace() const { return {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m_ns}; }

    QString m_ns, m_near, m_far, m_serverAddress, m_network;
};

TEST_F(VanishedMachine, ItsLockIsDeadOnceTheServerGaveUpOnItsConnectionAndOnlyItsLockIsSwept)
{
    startHost(QStringLiteral("WS-STAYS"));
    QProcess &far = startHost(QStringLiteral("WS-VANISHED"), m_serverAddress, inNamespace());
    ASSERT_EQ(far.state(), QProcess::Running);
    ASSERT_TRUE(waitFor(QStringLiteral("WS-VANISHED"), LockState::Live, 5000));

    cut();
    QElapsedTimer sinceCut;
    sinceCut.start();
    // Bound: the session's keepalive probing (the server's settings above, or the host's own
    // longer ones: 30 s idle, then three probes 10 s apart), and a margin.
    constexpr int boundMs = 90000;
    qint64 deadMs = -1;
    const QDeadlineTimer deadline(boundMs);
    while (!deadline.hasExpired()) {
        const auto now = states();
        EXPECT_EQ(now.value(QStringLiteral("WS-STAYS")), LockState::Live);
        if (now.value(QStringLiteral("WS-VANISHED")) == LockState::Dead) {
            deadMs = sinceCut.elapsed();
            break;
        }
        QThread::msleep(250);
    }
    std::printf("[ detection ] PostgreSQL vanished machine: dead %lld ms after its connection was cut\n", deadMs);
    ASSERT_GE(deadMs, 0) << "still not dead after " << boundMs << " ms";

    const QString swept = sweep();
    EXPECT_TRUE(swept.contains(QStringLiteral("已删除 1 个垃圾锁"))) << swept.toStdString();
    EXPECT_EQ(states().keys(), QStringList{QStringLiteral("WS-STAYS")});
}

} // namespace
