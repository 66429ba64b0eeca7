// Another program holding a SQLite file, for tests of busy waits and locked files.
#pragma once

#include <QString>

struct sqlite3;

// Another program's connection to a SQLite file, with a transaction open on it: "begin
// exclusive" holds the file against every other connection (in rollback-journal mode; in WAL
// mode readers go on), "begin immediate" against other writers. Opened on the engine's C API,
// not through the host's data layer, so that nothing of the host's settings applies to it.
class SqliteHolder
{
public:
    // Opens `path` and runs `begin`; holds() tells whether both worked.
    SqliteHolder(const QString &path, const QString &begin);
    ~SqliteHolder();
    SqliteHolder(const SqliteHolder &) = delete;
    SqliteHolder &operator=(const SqliteHolder &) = delete;

    bool holds() const { return m_holds; }
    // Why opening or beginning failed; empty while it holds.
    const QString &error() const { return m_error; }
    // Rolls the transaction back and closes the connection; safe to call twice.
    void release();

private:
    sqlite3 *m_handle = nullptr;
    bool m_holds = false;
    QString m_error;
};

// The journal mode of the SQLite file at `path` ("delete", "wal", ...), first switched to `mode`
// when one is given; the error text when the file cannot be opened.
QString sqliteJournalMode(const QString &path, const QString &mode = {});
