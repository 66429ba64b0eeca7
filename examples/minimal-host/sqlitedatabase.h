// The example host's database: one SQLite file, each result read to its end at once.
#pragma once

#include <quarn/host/hostinterfaces.h>

struct sqlite3;

// The database connection a module runs its statements through, on one SQLite file, and the data
// provider that hands it out. Every result is read to its end at once, so the rows stay readable
// while further statements run.
class SqliteConnection final : public platform::Object<host::IDatabaseConnection, host::IDataProvider>
{
public:
    // Opens an existing file for reading and writing; raises platform::Error when it cannot.
    explicit SqliteConnection(const QString &file);
    ~SqliteConnection() override;

    platform::ComPtr<platform::IRecordset> execute(const QString &sql, int commandKind) override;
    platform::ComPtr<host::IDatabaseConnection> connection() override { return platform::ComPtr<host::IDatabaseConnection>(this); }

private:
    sqlite3 *m_db = nullptr; // owned
};
