// One running host: opens its database, writes its logon lock, registers its objects, shows its
// frame, sends commands to the module, and undoes all of it in order when it ends.
#pragma once

#include "quarn/app/host/mainwindow.h"
#include "quarn/app/lockview/lockstatuswindow.h"
#include "quarn/app/cli/options.h"
#include "quarn/app/host/passwordprompt.h"

#include "host/hostinterfaces.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace quarn::data {
class DataProvider;
class StatementCanceller;
}

namespace quarn {

class HostApplication;
class HostDatabase;
class HostLiveness;
class LogonLock;

// One running host: its database, its logon lock, its frame and the host objects that modules
// reach through the component model.
class Host : public QObject
{
    Q_OBJECT
public:
    explicit Host(HostOptions options, QObject *parent = nullptr);
    ~Host() override;

    // Opens the database, finds out who is logged on (see identity::userIdFor), fills in the
    // demo data when asked, writes the logon lock, registers the host's classes and shows the
    // frame. Raises platform::Error.
    void start();
    // Set before start(): how to ask the user for a database password the server wants and
    // libpq's own sources do not have. Without one, start() fails with "password required".
    void setPasswordPrompt(PasswordPrompt prompt) { m_passwordPrompt = std::move(prompt); }
    // Sends `command` to the module, which is created by its programmatic name on first use.
    // A failure is shown in a message box; nothing escapes.
    void runCommand(const QString &command);
    // Closes the modules' windows, lets the module go, removes the logon lock and revokes the
    // host's classes. Safe to call twice; the destructor calls it.
    void shutdown();
    // Whether shutdown() had to leave the logon lock in the database (it said so in the log);
    // the process then exits with LockLeftBehindExitCode.
    bool lockLeftBehind() const { return m_lockLeftBehind; }

    MainWindow *mainWindow() const { return m_window; }
    const LogonLock *logonLock() const { return m_lock.get(); }
    // The user the host runs for, known once start() has found it; empty: nobody logged on.
    const QString &userId() const { return m_userId; }
    // Null before start and without a logged-on user. Its lockRemoved() tells that an
    // administrator removed this host's lock.
    HostLiveness *hostLiveness() const { return m_liveness.get(); }
    // The database address in use (the embedded one when none was given).
    const QString &databaseUrl() const { return m_url; }
    // Whether start() put the demo data in.
    bool demoFilled() const { return m_demoFilled; }
    // Whether the session is an administrator's (see identity::isAdministrator), known once
    // start() has found it.
    bool isAdministrator() const { return m_administrator; }
    // Opens the lock status window, or raises the open one; refused with a message for anyone
    // but an administrator. Nothing escapes.
    void openLockStatus();
    // The open lock status window, if any.
    lockview::LockStatusWindow *lockStatusWindow() const { return m_lockStatus; }

    static QString embeddedDatabaseUrl();
    static inline const QString ModuleProgId = QStringLiteral("VelmorLogonSpy.cCommander");

private:
    host::IModule &module();
    void showSession();
    // Tells the user, once, that their logon lock was removed by someone else.
    void tellLockRemoved();

    HostOptions m_options;
    PasswordPrompt m_passwordPrompt;
    QString m_url;
    QString m_userId;
    bool m_demoFilled = false;
    bool m_administrator = false;
    bool m_toldLockRemoved = false;
    bool m_started = false;
    bool m_lockLeftBehind = false;
    // Shared with the signal watcher, which ends the running statement through it.
    std::shared_ptr<data::StatementCanceller> m_canceller;
    platform::ComPtr<data::DataProvider> m_provider;
    std::unique_ptr<HostDatabase> m_database;
    std::unique_ptr<HostLiveness> m_liveness;
    std::unique_ptr<LogonLock> m_lock;
    QPointer<MainWindow> m_window;
    QPointer<lockview::LockStatusWindow> m_lockStatus;
    platform::ComPtr<HostApplication> m_application;
    platform::ComPtr<host::IModule> m_module;
};

} // namespace quarn
