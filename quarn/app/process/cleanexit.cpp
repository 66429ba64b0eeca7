#include "quarn/app/process/cleanexit.h"

#include "quarn/data/statementcanceller.h"
#include "quarn/data/waitbounds.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include <atomic>
#include <cerrno>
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

void onTerminationSignal()
{
    const int count = ++g_signals;
    std::shared_ptr<data::StatementCanceller> canceller;
    {
        const std::lock_guard lock(g_cancellerMutex);
        canceller = exitCanceller();
    }
    // The first signal ends whatever blocks the event loop; a further one also ends the host's
    // own removal of its lock, which then gives up.
    if (canceller)
        canceller->cancel();
    if (count == 1)
        std::fprintf(stderr, "quarn: exiting on a termination signal\n");
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

// Reads signals until the process ends; after the first one, ends the process itself once
// bounds::ExitMs have passed.
void watch()
{
    QElapsedTimer sinceFirst;
    for (;;) {
        int timeout = -1;
        if (sinceFirst.isValid()) {
            const qint64 left = data::bounds::ExitMs - sinceFirst.elapsed();
            if (left <= 0) {
                // Past the bound: whatever the orderly exit still waits for stays undone.
                static const char text[] = "quarn: the exit did not finish in time; ending now, the logon lock may "
                                           "be left behind\n";
                [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text, sizeof text - 1);
                ::_exit(1);
            }
            timeout = int(left);
        }
        pollfd readable{g_signalPipe[1], POLLIN, 0};
        const int ready = ::poll(&readable, 1, timeout);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        char byte = 0;
        if (::read(g_signalPipe[1], &byte, 1) != 1)
            continue;
        if (!sinceFirst.isValid())
            sinceFirst.start();
        onTerminationSignal();
    }
}
} // namespace

int terminationSignals() { return g_signals.load(); }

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
