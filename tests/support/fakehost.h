// The fake host: registered through the component model like a real host, scripting answers
// and misbehaviours and recording every call, for tests of the module alone.
#pragma once

#include "host/hostinterfaces.h"

#include <QPixmap>
#include <QPointer>

#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

namespace fakehost {

class CountedObject;

// A host for tests, registered through the component model exactly as a real host registers its
// classes. It scripts message-box answers and misbehaviours and records every call it gets.
//
// Ownership: the test owns it. Making one registers its HostApplication, SqlFormatter and
// ResourceLoader in-process (in place of those of any host before it); destroying it revokes them.
// The host objects it hands out refer to it, so the module must have let go of every one of them
// (released the commander, its windows gone) before the FakeHost goes.
class FakeHost
{
public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost &) = delete;
    FakeHost &operator=(const FakeHost &) = delete;

    // Forgets the script and the records of the previous test.
    void reset();

    // --- The script
    QString userId;
    // Answers of the next message boxes, in order; once used up, every box answers OK (1).
    std::deque<int> answers;
    // Runs inside message box number k (1-based, counted since reset) before it answers, as a host
    // that does something else meanwhile: releases the module, deletes its main window.
    std::function<void(int k)> duringMessage;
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
    // What that failing call throws: the platform's Error (the injected one below), running out of
    // memory (std::bad_alloc), or an exception of the host's own (HostFault).
    enum class Failure { Error, OutOfMemory, HostOwn } failWith = Failure::Error;
    // Host call number k, counted the same way, hands back an empty reference instead of its
    // object (Environment, Provider, MainWindow, Connection, LayoutHost; Execute an empty
    // recordset reference after running the statement); 0: never. Other calls are not affected.
    int emptyAt = 0;
    int hostCalls = 0;
    QStringList hostCallNames; // in order, e.g. "Environment", "Execute"
    // The picture behind an id; by default one 32×32 picture for each of "26", "24" and
    // "ICO_CLEARPAR", and an error for anything else.
    std::function<QPixmap(const QString &id)> picture;
    enum class LayoutHost { Working, Missing, Failing } layoutHost = LayoutHost::Working;
    // Replaces the default adoption (show the window on its own, activate it when shown again;
    // the window stays the module's).
    std::function<void(QPointer<platform::Form> &)> showChild;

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
    std::vector<QPointer<platform::Form>> shownChildren; // each ShowChild call's window, while it lives
    QStringList pictureRequests;
    // Host objects handed out and not yet released (environment, provider, connection, main
    // window, layout host); the module must bring it back to 0 before a procedure returns.
    int liveObjects() const { return m_live; }

    QStringList messageTexts() const;

    // For the host's objects: counts the call (and raises when the script says so). Returns
    // whether this call is to hand back an empty reference.
    bool call(const char *name);

private:
    friend class CountedObject;
    int m_live = 0;
};

// The exception of a host's own that Failure::HostOwn throws.
struct HostFault : std::runtime_error
{
    HostFault() : std::runtime_error("the host lost its way") {}
};

// The error every injected failure raises.
inline constexpr int InjectedErrorNumber = -2147217900;
inline const char InjectedErrorText[] = "injected failure";

} // namespace fakehost
