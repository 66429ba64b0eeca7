#include "sqlconnection.h"

#include "dataerrors.h"
#include "pgsession.h"
#include "sqlerrortext.h"
#include "sqlitesession.h"

#include "platform/error.h"

#include <QSqlDriver>
#include <QVariant>
#include <QSqlError>

#include <atomic>

namespace quarn::data {

namespace {
QString driverName(Engine engine)
{
    return engine == Engine::Sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
}

QString uniqueConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("quarndata-%1").arg(++counter);
}

sqlite3 *sqliteHandle(const QSqlDatabase &database)
{
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}
} // namespace

platform::ComPtr<SqlConnection> SqlConnection::open(const DatabaseAddress &address, const ConnectionOptions &options)
{
    platform::ComPtr<SqlConnection> connection(new SqlConnection(address));
    connection->connect(address, options); // on failure the reference above removes the half-made connection
    return connection;
}

SqlConnection::SqlConnection(const DatabaseAddress &address)
    : m_engine(address.engine)
    , m_source(QStringLiteral("DatabaseConnection(%1)").arg(address.displayUrl()))
{
}

SqlConnection::~SqlConnection()
{
    m_session.reset();
    if (m_connectionName.isEmpty())
        return;
    m_database.close();
    m_database = QSqlDatabase(); // the last handle must be gone before the name is removed
    QSqlDatabase::removeDatabase(m_connectionName);
}

void SqlConnection::connect(const DatabaseAddress &address, const ConnectionOptions &options)
{
    const QString driver = driverName(m_engine);
    if (!QSqlDatabase::isDriverAvailable(driver))
        platform::raise(errc::DatabaseError, m_source,
                        QStringLiteral("the Qt SQL driver %1 for %2 is not installed (installed drivers: %3)")
                            .arg(driver, engineName(m_engine),
                                 QSqlDatabase::drivers().join(QStringLiteral(", "))));

    m_connectionName = uniqueConnectionName();
    m_database = QSqlDatabase::addDatabase(driver, m_connectionName);
    if (m_engine == Engine::Sqlite) {
        m_database.setDatabaseName(address.path);
        m_database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options.busyTimeoutMs));
    } else {
        // Without a password of ours libpq reads PGPASSWORD or ~/.pgpass itself. One that was
        // typed in goes only into this connection's settings, never into the environment.
        if (!options.password.isEmpty()) {
            maskSecret(options.password);
            m_database.setPassword(options.password);
        }
        m_database.setHostName(address.host);
        m_database.setPort(address.port);
        m_database.setUserName(address.user);
        m_database.setDatabaseName(address.databaseName);
        m_database.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(options.connectTimeoutSeconds));
    }
    if (!m_database.open()) {
        // The driver's text for this case is the client library's, possibly translated: ask
        // libpq itself whether a password was all that was missing.
        if (m_engine == Engine::PostgreSql && options.password.isEmpty()
            && pgServerWantsPassword(address, options.connectTimeoutSeconds))
            platform::raise(errc::PasswordRequired, m_source,
                            QStringLiteral("password required (set PGPASSWORD or ~/.pgpass)"));
        raiseOpenError(m_database.lastError(), m_source, QStringLiteral("could not open the database"));
    }

    if (m_engine == Engine::Sqlite) {
        sqlite3 *handle = sqliteHandle(m_database);
        if (!handle)
            platform::raise(errc::DatabaseError, m_source, QStringLiteral("the QSQLITE driver gave no SQLite handle"));
        m_session = std::make_unique<SqliteSession>(handle, m_source);
        // SQLite reads the file lazily: read its catalogue now, so that a file that is no
        // database, or a damaged one, fails here and not at the first statement.
        try {
            m_session->run(QStringLiteral("select count(*) from sqlite_master"));
        } catch (const platform::Error &e) {
            throw platform::Error(e.number(), e.source(),
                                  QStringLiteral("could not read the database: %1").arg(e.description()));
        }
    } else {
        if (!pgHandle(m_database))
            platform::raise(errc::DatabaseError, m_source, QStringLiteral("the QPSQL driver gave no libpq handle"));
        m_session = std::make_unique<PgSession>(m_database, m_source);
    }
    m_session->makeReady();
}

void SqlConnection::checkText(const QString &sql) const
{
    // Both engines read statement text as a C string: everything after a NUL would silently
    // be dropped.
    if (sql.contains(QChar(u'\0')))
        platform::raise(errc::CommandTextRefused, m_source, QStringLiteral("the statement text contains a NUL character"));
}

platform::ComPtr<platform::IRecordset> SqlConnection::execute(const QString &sql, int commandKind)
{
    if (commandKind != Text)
        platform::raise(errc::BadArguments, m_source,
                        QStringLiteral("command kind %1 is not supported; only 1 (text) is").arg(commandKind));
    checkText(sql);
    m_session->makeReady();
    return m_journal ? m_session->runJournalled(sql, *m_journal).rows : m_session->run(sql).rows;
}

StatementResult SqlConnection::executeWithValues(const QString &sql, const platform::VariantList &values)
{
    checkText(sql);
    m_session->makeReady();
    return m_session->run(sql, values);
}

} // namespace quarn::data
