// The signal watcher thread, the cancel of a blocking statement and the exit watchdog.
#include "quarn/app/process/cleanexit.h"

#include "quarn/data/statementcanceller.h"
#include "quarn/data/waitbounds.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quarn {

namespace {
int g_signalPipe[2] = {-1, -1};
std::atomic<int> g_signals{0};
std::atomic<bool> g_lockHeld{false};
std::mutex g_signalMutex; // with g_signalCame: for those who wait for a signal
std::condition_variable g_signalCame;

std::mutex g_cancellerMutex;
std::shared_ptr<data::StatementCanceller> &exitCanceller()
{
    static std::shared_ptr<data::StatementCanceller> canceller;
    return canceller;
}

// Only async-signal-safe work here: the watcher picks the byte up.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
}

// Past the bound whatever the orderly exit still waits for stays undone. Nothing here waits for
// another thread, the database or the event loop.
void watchdog()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(data::bounds::ExitMs));
    if (g_lockHeld.load()) {
        static const char text[] = "quarn: 退出未能按时完成，现在结束，登录锁留在数据库中："
                                   "请管理员在用户登录管理中清除它\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(LockLeftBehindExitCode);
    }
    static const char text[] = "quarn: 退出未能按时完成，现在结束\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(1);
}

void onTerminationSignal()
{
    int count = 0;
    {
        const std::lock_guard lock(g_signalMutex);
        count = ++g_signals;
    }
    g_signalCame.notify_all();
    if (count == 1) {
        std::thread(watchdog).detach();
        std::fprintf(stderr, "quarn: 收到终止信号，正在退出\n");
    }
    std::shared_ptr<data::StatementCanceller> canceller;
    {
        const std::lock_guard lock(g_cancellerMutex);
        canceller = exitCanceller();
    }
    // The first signal ends whatever blocks the event loop; a further one also ends the host's
    // own removal of its lock, which then gives up. The request waits for its server at most
    // its own bound (and is not sent when nothing runs). Made before the event loop is told to
    // quit, so that it never reaches the removal of the lock that the quit starts.
    if (canceller)
        canceller->cancel();
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

// Reads signals until the process ends.
void watch()
{
    for (;;) {
        pollfd readable{g_signalPipe[1], POLLIN, 0};
        const int ready = ::poll(&readable, 1, -1);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        char byte = 0;
        if (::read(g_signalPipe[1], &byte, 1) != 1)
            continue;
        onTerminationSignal();
    }
}
} // namespace

int terminationSignals() { return g_signals.load(); }

bool waitForTerminationSignals(int count, int ms)
{
    std::unique_lock lock(g_signalMutex);
    return g_signalCame.wait_for(lock, std::chrono::milliseconds(ms), [count] { return g_signals.load() > count; });
}

void setLogonLockHeld(bool held) { g_lockHeld.store(held); }

void setExitCanceller(std::shared_ptr<data::StatementCanceller> canceller)
{
    const std::lock_guard lock(g_cancellerMutex);
    exitCanceller() = std::move(canceller);
}

void quitOnTerminationSignals()
{
    if (g_signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    // Detached: it lives as long as the process, blocked in poll() between signals.
    std::thread(watch).detach();
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace quarn
