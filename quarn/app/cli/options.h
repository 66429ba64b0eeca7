#pragma once

// What one run of quarn was asked to do: exactly one task (open the window, or one job on the
// command line), with the options that task takes. Read from argv by parseOptions() against the
// option table (optiontable.h), the same table --help and the manual page are made from.

#include "quarn/app/locks/lockliveness.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quarn {

// The one thing a run does. Every option either names a task or goes with some tasks.
enum class Task {
    Window,        // no task option: open the host's window
    Help,          // --help
    Version,       // --version
    Register,      // --register PATH
    Unregister,    // --unregister PATH
    Journal,       // --journal
    AddAccount,    // --add-account ROLE
    RemoveAccount, // --remove-account ROLE
    Locks,         // --locks
    Sweep,         // --sweep
};

// How --locks and --journal print their rows.
enum class ListingFormat {
    Table, // aligned for a person, fitted to the terminal
    Tsv,   // a header row, one record per line, fields escaped, nothing cut
    Json,  // an array of objects with English keys
};

// What the host's window and the tasks that open a database work with.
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
    QString registryFile;     // empty: the default component registry
};

struct CommandLine
{
    Task task = Task::Window;
    HostOptions host;
    QString library;          // Register, Unregister
    QString role;             // AddAccount, RemoveAccount
    bool administrator = false; // AddAccount
    std::optional<QString> journalSince; // Journal: "yyyy-mm-dd hh:mm:ss", only entries from then on
    ListingFormat format = ListingFormat::Table; // Journal, Locks
    std::optional<liveness::LockState> state;    // Locks: only locks in this state
    bool dryRun = false;      // Sweep: only say what would be removed

    // Only the window needs a display; every other task runs under a QCoreApplication.
    bool needsDisplay() const { return task == Task::Window; }
};

struct ParsedOptions
{
    CommandLine run;
    // Set when the command line was wrong: one Chinese line that says what and what to do.
    std::optional<QString> error;
};

// Reads `arguments` (argv[0] first). Needs no application object, so that help, the version and a
// wrong option work without a display; Qt's own options (-platform NAME, -style NAME, ...) are
// accepted and left to the application object. QUARN_DATABASE is the default for --database.
// Errors are found in a fixed order, each kind in the order of the command line: an unknown or
// malformed option; an argument that is no option; a second task; an option given twice; an
// option that does not go with the task; a value that is wrong; an option the task needs.
ParsedOptions parseOptions(const QStringList &arguments);

// argv as the parser takes it, decoded as the locale's encoding.
QStringList commandLine(int argc, char **argv);

// "quarn 1.0.0".
QString versionText();

} // namespace quarn
