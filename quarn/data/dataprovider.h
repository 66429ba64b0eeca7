// The host's data provider: opens the one database of a run, makes a new one when asked, and
// hands its connection to modules.
#pragma once

#include "sqlconnection.h"

#include "host/hostinterfaces.h"

namespace quarn::data {

struct OpenOptions
{
    // Make a new database (with the host's tables; on a local file system in WAL mode) when the
    // SQLite file does not exist or is empty; on PostgreSQL, create the tables that the database lacks. Without it, a missing
    // or empty SQLite file is an error.
    bool create = false;
    ConnectionOptions connection;
};

// The host's data provider: one database, reached through one connection for its lifetime.
class DataProvider : public platform::Object<host::IDataProvider>
{
public:
    // Opens the database at `url` (see DatabaseAddress for the forms). Raises platform::Error
    // with a clear description when the address is wrong, the driver is missing, or the
    // database is absent, unreadable or damaged.
    static platform::ComPtr<DataProvider> open(const QString &url, const OpenOptions &options = {});

    platform::ComPtr<host::IDatabaseConnection> connection() override;
    // The same connection, with the host's own calls.
    const platform::ComPtr<SqlConnection> &sqlConnection() const { return m_connection; }

    Engine engine() const { return m_address.engine; }
    // The address without any secret, as shown in error sources.
    QString displayUrl() const { return m_address.displayUrl(); }

    // Whether the file at `path` (or the folder it would be made in) is on a file system that
    // other machines share (NFS, SMB, FUSE...), or on one that cannot be told (statfs on its
    // folder, see filesystemkind.h).
    static bool onNetworkFileSystem(const QString &path);

private:
    explicit DataProvider(DatabaseAddress address);
    // A new SQLite file on a local file system gets a write-ahead log: readers then never hold
    // up a writer, nor a writer readers. It needs memory that all connections to the file share,
    // which hosts on other machines cannot, so files on network shares keep the rollback journal.
    static void useWriteAheadLog(SqlConnection &connection);

    DatabaseAddress m_address;
    platform::ComPtr<SqlConnection> m_connection;
};

} // namespace quarn::data
