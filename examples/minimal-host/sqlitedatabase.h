#pragma once

#include <quarn/host/hostinterfaces.h>

struct sqlite3;

// The database connection a module runs its statements through: one SQLite file. Every result is
// read to its end at once, so the rows stay readable while further statements run.
class SqliteConnection final : public platform::Object<host::IDatabaseConnection>
{
public:
    // Opens an existing file for reading and writing; raises platform::Error when it cannot.
    explicit SqliteConnection(const QString &file);
    ~SqliteConnection() override;

    platform::ComPtr<platform::IRecordset> execute(const QString &sql, int commandKind) override;

private:
    sqlite3 *m_db = nullptr; // owned
};

// HostEnvironment.Provider: hands out the one connection.
class DataProvider final : public platform::Object<host::IDataProvider>
{
public:
    explicit DataProvider(platform::ComPtr<host::IDatabaseConnection> connection)
        : m_connection(std::move(connection)) {}
    platform::ComPtr<host::IDatabaseConnection> connection() override { return m_connection; }

private:
    platform::ComPtr<host::IDatabaseConnection> m_connection;
};
