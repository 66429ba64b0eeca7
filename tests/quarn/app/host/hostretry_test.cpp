// The host's retry of its own statements against the termination signals of an exiting host:
// the signal that asked for the exit lets the exit's retries run; any further one ends them,
// whether it came before they began or while they pause. Each case runs in a child process of
// its own, since the signal watcher and its count belong to the whole process.
#include "quarn/app/host/hostretry.h"
#include "quarn/app/process/cleanexit.h"

#include "quarn/data/errorcodes.h"

#include "platform/error.h"

#include <QElapsedTimer>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace errc = quarn::data::errc;

// Sends this process SIGTERM and waits until the watcher has counted it.
bool signalSelf()
{
    const int before = quarn::terminationSignals();
    ::kill(::getpid(), SIGTERM);
    return quarn::waitForTerminationSignals(before, 5000);
}

struct RetryCase
{
    const char *name;
    int signalsBefore;   // termination signals before the retries begin
    bool signalInPause;  // one more comes while it pauses after the first try failed
    int succeedingTry;   // the try that succeeds; 0: none does
    int tries;           // how many tries it takes; 0: as the signal's timing has it (on a loaded
                         // machine it may come only in a later pause), but none after the signal
    bool gaveUp;         // whether the last error comes back
};

void PrintTo(const RetryCase &c, std::ostream *os) { *os << c.name; }

const RetryCase kCases[] = {
    // Opening the database at start: no signal, tried again.
    {"NoSignal", 0, false, 2, 2, false},
    // The exit asked for by one signal: its removal of the lock is tried again.
    {"TheSignalThatAskedForTheExit", 1, false, 3, 3, false},
    // Two more signals before the removal began: it gives up after its first try.
    {"FurtherSignalsBeforeTheRetriesBegan", 3, false, 2, 1, true},
    // A further signal while it pauses after a failed try: no try after it.
    {"AFurtherSignalInThePause", 1, true, 0, 0, true},
    // Without any signal before, the first one ends the retries too.
    {"TheFirstSignalAfterTheRetriesBegan", 0, true, 0, 0, true},
};

class HostRetry : public ::testing::TestWithParam<RetryCase>
{
};

// In the child: runs the case, says on stderr what went wrong, and exits 0 only when nothing did.
[[noreturn]] void runInChild(const RetryCase &c)
{
    quarn::quitOnTerminationSignals();
    for (int i = 0; i < c.signalsBefore; ++i)
        if (!signalSelf()) {
            std::fprintf(stderr, "the watcher did not count a signal\n");
            std::_Exit(2);
        }
    std::vector<int> signalsAtTry;
    std::thread signaller;
    bool gaveUp = false;
    QElapsedTimer clock;
    clock.start();
    try {
        quarn::retryHostStatement(QStringLiteral("测试语句"), [&] {
            signalsAtTry.push_back(quarn::terminationSignals());
            const int attempt = int(signalsAtTry.size());
            if (attempt == c.succeedingTry)
                return;
            if (attempt == 1 && c.signalInPause)
                signaller = std::thread([] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // into the pause
                    signalSelf();
                });
            platform::raise(errc::ConnectionRefused, QStringLiteral("Test"), QStringLiteral("connection refused"));
        });
    } catch (const platform::Error &) {
        gaveUp = true;
    }
    if (signaller.joinable())
        signaller.join();
    std::string wrong;
    if (c.tries != 0 && int(signalsAtTry.size()) != c.tries)
        wrong += "tries: " + std::to_string(signalsAtTry.size()) + ", expected " + std::to_string(c.tries) + "; ";
    if (gaveUp != c.gaveUp)
        wrong += gaveUp ? "gave up; " : "did not give up; ";
    // No try begins once a signal beyond the allowed ones has come.
    const int allowed = std::min(c.signalsBefore, 1);
    for (std::size_t i = 1; i < signalsAtTry.size(); ++i)
        if (signalsAtTry[i] > allowed)
            wrong += "try " + std::to_string(i + 1) + " began after a further signal; ";
    std::fprintf(stderr, "%s (%lld ms)\n", wrong.empty() ? "ok" : wrong.c_str(), static_cast<long long>(clock.elapsed()));
    std::_Exit(wrong.empty() ? 0 : 1);
}

TEST_P(HostRetry, FurtherSignalsEndTheRetriesWithoutAnotherTry)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runInChild(GetParam()), ::testing::ExitedWithCode(0), "ok \\(");
}

INSTANTIATE_TEST_SUITE_P(Cases, HostRetry, ::testing::ValuesIn(kCases), [](const auto &info) { return std::string(info.param.name); });

} // namespace
