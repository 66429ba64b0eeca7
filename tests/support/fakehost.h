#pragma once

#include "host/hostinterfaces.h"

#include <QPixmap>

#include <deque>
#include <functional>
#include <vector>

namespace platform {
class Form;
}

namespace fakehost {

// A host for tests, registered through the component model exactly as a real host registers its
// classes. It scripts message-box answers and records every call it gets. One per process: the
// module keeps the host objects it created for its whole life, so every test resets this one.
class FakeHost
{
public:
    static FakeHost &instance();
    // Registers HostApplication, SqlFormatter and ResourceLoader in-process; safe to call again.
    static void registerClasses();
    // Forgets the script and the records of the previous test.
    void reset();

    // --- The script
    QString userId;
    // Answers of the next message boxes, in order; once used up, every box answers OK (1).
    std::deque<int> answers;
    // The connection handed out as Provider.Connection (not owned by the module); null: Provider
    // raises. The fake wraps it to record statements and inject failures.
    host::ComPtr<host::IDatabaseConnection> database;
    host::ComPtr<host::ISqlFormatter> formatter;
    // Execute call number k (1-based, counted since reset) raises instead of running; 0: never.
    int failExecuteAt = 0;
    // Runs before Execute call number k (1-based, counted like failExecuteAt) reaches the
    // database, e.g. to take the server away under that very statement.
    std::function<void(int k, const QString &sql)> beforeExecute;
    // Host call number k of any kind (every method of every host object, counted since reset)
    // raises instead of answering; 0: never. hostCalls counts them.
    int failHostCallAt = 0;
    int hostCalls = 0;
    QStringList hostCallNames; // in order, e.g. "Environment", "Execute"
    // The picture behind an id; by default one 32×32 picture for each of "26", "24" and
    // "ICO_CLEARPAR", and an error for anything else.
    std::function<QPixmap(const QString &id)> picture;
    enum class LayoutHost { Working, Missing, Failing } layoutHost = LayoutHost::Working;
    // Replaces the default adoption (show the window on its own, activate it when shown again).
    std::function<void(platform::Form *&)> showChild;

    // --- The records
    struct Message
    {
        QString text;
        int buttons;
        std::optional<QString> caption;
    };
    std::vector<Message> messages;
    QStringList statements;      // every statement that reached Execute, failed ones included
    int executeCalls = 0;
    int recalcLayoutCalls = 0;
    std::vector<platform::Form *> shownChildren; // each ShowChild call's window
    QStringList pictureRequests;
    // Host objects handed out and not yet released (environment, provider, connection, main
    // window, layout host); the module must bring it back to 0 before a procedure returns.
    int liveObjects() const;

    QStringList messageTexts() const;

private:
    FakeHost();
};

// The error every injected failure raises.
inline constexpr int InjectedErrorNumber = -2147217900;
inline const char InjectedErrorText[] = "injected failure";

} // namespace fakehost
