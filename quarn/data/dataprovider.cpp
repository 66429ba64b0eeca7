// Opening and creating databases: file modes, write-ahead log where the file system allows it,
// the host's tables.
#include "dataprovider.h"

#include "errorcodes.h"
#include "filesystemkind.h"
#include "schema.h"

#include "platform/error.h"

#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarn::data {

DataProvider::DataProvider(DatabaseAddress address)
    : m_address(std::move(address))
{
}

namespace {
// An empty file readable and writable by its owner only (SQLite's own journal files take the
// database file's mode). One that appeared meanwhile is left as it is.
void createPrivateFile(const QString &path, const QString &source)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (errno != EEXIST)
        platform::raise(errc::DatabaseError, source,
                        QStringLiteral("could not open the database: could not create %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}
} // namespace

platform::ComPtr<DataProvider> DataProvider::open(const QString &url, const OpenOptions &options)
{
    platform::ComPtr<DataProvider> provider(new DataProvider(DatabaseAddress::parse(url)));
    const DatabaseAddress &address = provider->m_address;
    const QString source = QStringLiteral("DataProvider(%1)").arg(address.displayUrl());

    bool makeSchema = options.create && address.engine == Engine::PostgreSql;
    if (address.engine == Engine::Sqlite) {
        // Opening makes any missing file silently; a mistyped path must not become an
        // empty database.
        const QFileInfo file(address.path);
        if (file.isDir())
            platform::raise(errc::DatabaseError, source,
                            QStringLiteral("%1 是一个文件夹，不是数据库文件。请在 --database 中给出数据库文件的路径").arg(address.path));
        const bool fresh = !file.exists() || file.size() == 0;
        if (fresh && !options.create)
            platform::raise(errc::NoDatabaseFile, source,
                            file.exists() ? QStringLiteral("the database file %1 is empty").arg(address.path)
                                          : QStringLiteral("the database file %1 does not exist").arg(address.path));
        makeSchema = fresh;
        // Whoever can write the file can do anything with it: a new one is its owner's alone.
        if (!file.exists())
            createPrivateFile(address.path, source);
    }

    provider->m_connection = SqlConnection::open(address, options.connection);
    if (makeSchema) {
        if (address.engine == Engine::Sqlite && !onNetworkFileSystem(address.path))
            useWriteAheadLog(*provider->m_connection);
        createSchema(*provider->m_connection);
    }
    return provider;
}

bool DataProvider::onNetworkFileSystem(const QString &path)
{
    // Unknown counts as shared: WAL on a file another machine writes would corrupt it.
    return fileSystemOf(path).kind != FileSystemKind::Local;
}

void DataProvider::useWriteAheadLog(SqlConnection &connection)
{
    // Where SQLite cannot (an engine built without it), the file keeps its rollback journal.
    connection.executeWithValues(QStringLiteral("pragma journal_mode=wal"));
}

platform::ComPtr<host::IDatabaseConnection> DataProvider::connection()
{
    return m_connection;
}

} // namespace quarn::data
