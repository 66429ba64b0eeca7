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

    bool registrationOnly() const { return !registerLibrary.isEmpty() || !unregisterLibrary.isEmpty(); }
};

struct ParsedOptions
{
    HostOptions options;
    // Set when the command line was wrong; the text says what, for the user.
    std::optional<QString> error;
    bool helpRequested = false;
    QString helpText;
};

// Reads `arguments` (argv[0] first). QUARN_DATABASE is the default for --database.
ParsedOptions parseOptions(const QStringList &arguments);

// Whether the raw command line asks only for (un)registration or the journal, which need no
// display.
bool needsNoDisplay(int argc, char **argv);

} // namespace quarn
