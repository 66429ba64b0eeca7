#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quarn {

// What the host was asked to do on its command line.
struct HostOptions
{
    QString databaseUrl;      // empty: the embedded database in the user's data folder
    bool create = false;      // make the database (and its tables) when it does not exist
    QString userId;           // empty: nobody logged on, no logon lock
    QString computer;         // the workstation name in the logon lock
    int projectId = 0;        // 0: no project open
    QString command;          // sent to the module once the window is up
    QString screenshotFile;   // write a PNG of the settled window and exit
    bool demo = false;
    QString registerLibrary;
    QString unregisterLibrary;
    QString registryFile;     // empty: the default component registry
    bool journal = false;     // print the change journal and exit
    std::optional<QString> journalSince; // "yyyy-mm-dd hh:mm:ss": only entries from then on
    // PostgreSQL accounts, kept by the owner of the host's tables: map the role to userId (and
    // make it an administrator), or remove the role's account; then exit.
    QString addAccount;
    bool administrator = false;
    QString removeAccount;
    bool locks = false;       // print every logon lock with its state and exit
    bool sweep = false;       // remove the locks proven dead and exit
    bool dryRun = false;      // with sweep: only say what would be removed

    bool registrationOnly() const { return !registerLibrary.isEmpty() || !unregisterLibrary.isEmpty(); }
    // Whether the host's window is wanted. An option that does its work on the command line and
    // exits needs no display: add it here and its work to runCommandLineTask() (commandlinetask.h),
    // so that it runs under a QCoreApplication and works on a machine without one.
    bool accountsOnly() const { return !addAccount.isEmpty() || !removeAccount.isEmpty(); }
    bool needsDisplay() const { return !registrationOnly() && !journal && !accountsOnly() && !locks && !sweep; }
};

struct ParsedOptions
{
    HostOptions options;
    // Set when the command line was wrong; the text says what, for the user.
    std::optional<QString> error;
    bool helpRequested = false;
    QString helpText;
    bool versionRequested = false;
};

// Reads `arguments` (argv[0] first). Needs no application object, so that help, the version and a
// wrong option work without a display; Qt's own options (-platform NAME, -style NAME, ...) are
// accepted and left to the application object. QUARN_DATABASE is the default for --database.
ParsedOptions parseOptions(const QStringList &arguments);

// argv as the parser takes it, decoded as the locale's encoding.
QStringList commandLine(int argc, char **argv);

// "quarn 1.0.0".
QString versionText();

} // namespace quarn
