// Judging a lock from its host columns against this machine's processes or the server's sessions.
#include "quarn/app/locks/lockliveness.h"

#include <QDateTime>

namespace quarn::liveness {

QString stateText(LockState state)
{
    switch (state) {
    case LockState::Live: return QStringLiteral("在线");
    case LockState::Dead: return QStringLiteral("垃圾锁");
    case LockState::Unknown: break;
    }
    return QStringLiteral("未知");
}

QString stateKey(LockState state)
{
    switch (state) {
    case LockState::Live: return QStringLiteral("live");
    case LockState::Dead: return QStringLiteral("garbage");
    case LockState::Unknown: break;
    }
    return QStringLiteral("unknown");
}

HostFacts HostFacts::fromRow(const QStringList &columnNames, const platform::VariantList &values)
{
    HostFacts facts;
    const auto value = [&](const char *name) -> const platform::Variant * {
        for (qsizetype i = 0; i < columnNames.size() && i < values.size(); ++i)
            if (columnNames[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return values[i].isNull() || values[i].isEmpty() ? nullptr : &values[i];
        return nullptr;
    };
    const auto text = [&](const char *name) -> std::optional<QString> {
        const platform::Variant *v = value(name);
        if (!v)
            return std::nullopt;
        const QString t = v->toTextOrEmpty();
        return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    };
    const auto number = [&](const char *name) -> std::optional<std::int64_t> {
        const platform::Variant *v = value(name);
        if (!v)
            return std::nullopt;
        if (v->type() == platform::Variant::Type::Integer)
            return v->integer();
        bool ok = false;
        const qlonglong n = v->toTextOrEmpty().toLongLong(&ok); // a value some other writer stored as text
        return ok ? std::optional<std::int64_t>(n) : std::nullopt;
    };
    facts.key = text("HostKey");
    facts.pid = number("HostPid");
    facts.started = number("HostStarted");
    facts.machine = text("HostMachine");
    facts.boot = text("HostBoot");
    facts.pidNamespace = text("HostPidNs");
    facts.session = number("HostSession");
    facts.beat = number("HostBeat");
    facts.beatEvery = number("HostBeatEvery");
    facts.backendPid = number("HostBackendPid");
    facts.role = text("HostRole");
    facts.sessionTag = text("HostSessionTag");
    return facts;
}

int heartbeatSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("QUARN_HEARTBEAT_SECONDS", &ok);
    return ok && seconds >= MinHeartbeatSeconds && seconds <= MaxHeartbeatSeconds ? seconds : DefaultHeartbeatSeconds;
}

LocalView LocalView::current(const QString &databaseFile)
{
    LocalView view;
    view.machine = Machine::current(databaseFile);
    view.now = std::int64_t(QDateTime::currentSecsSinceEpoch());
    return view;
}

namespace {
const QString NoLivenessColumns = QStringLiteral("没有存活信息");

bool promiseBelievable(const HostFacts &f)
{
    return f.beat && f.beatEvery && *f.beatEvery >= MinHeartbeatSeconds && *f.beatEvery <= MaxHeartbeatSeconds;
}

// A fresh heartbeat proves a running host wherever it runs; a stale or missing one proves nothing.
std::optional<Verdict> byHeartbeat(const HostFacts &f, std::int64_t now, QString *staleWhy)
{
    if (!promiseBelievable(f)) {
        *staleWhy = QStringLiteral("没有心跳");
        return std::nullopt;
    }
    const std::int64_t age = now - *f.beat;
    if (age < -ClockAheadSeconds) {
        *staleWhy = QStringLiteral("心跳时间比本机时钟超前 %1 秒").arg(-age);
        return std::nullopt;
    }
    if (age <= 2 * *f.beatEvery + HeartbeatSlackSeconds)
        return Verdict{LockState::Live, QStringLiteral("心跳 %1 秒前").arg(std::max<std::int64_t>(age, 0))};
    *staleWhy = QStringLiteral("心跳已 %1 秒未更新").arg(age);
    return std::nullopt;
}
} // namespace

namespace {
Verdict sqliteVerdict(const HostFacts &f, const LocalView &view)
{
    if (!f.key || !f.pid || !f.started || !f.boot)
        return {LockState::Unknown, NoLivenessColumns};
    const bool sameKernel = !view.machine.bootId.isEmpty() && *f.boot == view.machine.bootId;
    const bool sameProcessSpace = sameKernel && f.pidNamespace && *f.pidNamespace == view.machine.pidNamespace;
    if (sameProcessSpace) {
        const ProcessProbe p = view.probe(*f.pid);
        if (!p.exists)
            return {LockState::Dead, QStringLiteral("本机进程 %1 已结束").arg(*f.pid)};
        if (!p.started)
            return {LockState::Unknown, QStringLiteral("本机进程 %1 存在，但无法读取其启动时间").arg(*f.pid)};
        if (*p.started != *f.started)
            return {LockState::Dead, QStringLiteral("本机进程 %1 已结束（进程号已被另一进程使用）").arg(*f.pid)};
        if (p.ended)
            return {LockState::Dead, QStringLiteral("本机进程 %1 已结束（尚未被回收）").arg(*f.pid)};
        return {LockState::Live, QStringLiteral("本机进程 %1 正在运行").arg(*f.pid)};
    }
    QString stale;
    if (auto live = byHeartbeat(f, view.now, &stale)) {
        live->why = (sameKernel ? QStringLiteral("本机另一容器，") : QStringLiteral("另一台机器，")) + live->why;
        return *live;
    }
    // No process outlives the boot it started in.
    if (!sameKernel && f.machine && view.machine.isThisMachine(*f.machine) && !view.machine.bootId.isEmpty())
        return {LockState::Dead, QStringLiteral("本机在写入此锁后已重启")};
    return {LockState::Unknown,
            (sameKernel ? QStringLiteral("本机另一容器写入，") : QStringLiteral("另一台机器写入，")) + stale};
}
} // namespace

Verdict judgeOnSqlite(const HostFacts &f, const LocalView &view)
{
    Verdict verdict = sqliteVerdict(f, view);
    // A running host renews its row's heartbeat every period, wherever it runs.
    if (promiseBelievable(f))
        verdict.silentSeconds = view.now - *f.beat;
    return verdict;
}

QString ServerView::sessionKey(std::int64_t pid, const QString &role, const QString &tag)
{
    return QStringLiteral("%1\x1f%2\x1f%3").arg(pid).arg(role, tag);
}

namespace {
Verdict postgresVerdict(const HostFacts &f, const ServerView &view)
{
    if (!f.key || !f.backendPid || !f.role || !f.sessionTag)
        return {LockState::Unknown, f.session ? QStringLiteral("旧版宿主写入，没有服务器会话信息") : NoLivenessColumns};
    if (view.sessions.contains(ServerView::sessionKey(*f.backendPid, *f.role, *f.sessionTag)))
        return {LockState::Live, QStringLiteral("服务器会话 %1 仍在").arg(*f.backendPid)};
    if (!f.beat)
        return {LockState::Unknown, QStringLiteral("没有心跳时间")};
    const std::int64_t every = f.beatEvery && *f.beatEvery >= MinHeartbeatSeconds && *f.beatEvery <= MaxHeartbeatSeconds
        ? *f.beatEvery
        : MaxHeartbeatSeconds;
    if (*f.beat >= view.servingSince) {
        // The session was lost while the server ran: a running host binds its lock to a new one
        // at its next beats.
        const std::int64_t since = view.now - *f.beat, allowance = 3 * every;
        if (since <= allowance)
            return {LockState::Unknown, QStringLiteral("服务器会话已结束，最后心跳 %1 秒前，等待宿主重新连接（最多 %2 秒）")
                                            .arg(std::max<std::int64_t>(since, 0))
                                            .arg(allowance)};
        return {LockState::Dead, QStringLiteral("服务器会话已结束，宿主 %1 秒内未重新连接").arg(allowance)};
    }
    // The last beat was before the server last started, or before it took over as the primary
    // (a promoted standby, whose start is older than the old primary's last beats): every
    // session of then is gone, and a host that still runs binds its lock again once it has
    // reconnected. The same rule as the server's quarn_lock_state.
    const std::int64_t allowance = 3 * every + ReconnectAllowanceSeconds;
    const std::int64_t since = view.now - view.servingSince;
    if (since <= allowance)
        return {LockState::Unknown, QStringLiteral("服务器 %1 秒前重启或接替为主服务器，等待宿主重新连接（最多 %2 秒）")
                                        .arg(std::max<std::int64_t>(since, 0))
                                        .arg(allowance)};
    return {LockState::Dead, QStringLiteral("服务器重启或接替为主服务器后 %1 秒内宿主未重新连接").arg(allowance)};
}
} // namespace

Verdict judgeOnPostgres(const HostFacts &f, const ServerView &view)
{
    Verdict verdict = postgresVerdict(f, view);
    // A running host renews HostBeat (the server's clock) every period through quarn_lock_renew.
    if (f.sessionTag && f.beat)
        verdict.silentSeconds = view.now - *f.beat;
    return verdict;
}

} // namespace quarn::liveness
