/*
 * Opens a Qt SQL connection of its own to a SQLite or PostgreSQL database and runs single
 * statements with bound values on it. The address picks the driver, and the constructor either
 * connects or raises. Failures of opening, statements, begin and commit pass through fail(), which
 * strips secrets from the text before raising.
 */
#include "hostdatabase.h"

#include "quarn/data/databaseaddress.h"
#include "quarn/data/dataerrors.h"

#include "platform/error.h"

#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace quarn {

namespace {
// Qt keeps connections in a registry by name, and adding a name twice replaces the earlier
// connection; the atomic counter keeps names distinct across threads.
QString uniqueName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("quarnhost-%1").arg(++counter);
}
} // namespace

HostDatabase::HostDatabase(const QString &url)
    : m_name(uniqueName())
{
    const auto address = data::DatabaseAddress::parse(url);
    m_engine = address.engine;
    // Becomes the source of each error raised here, so it is built from the display form of the
    // address.
    m_source = QStringLiteral("HostDatabase(%1)").arg(address.displayUrl());
    if (address.engine == data::Engine::Sqlite) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(address.path);
        // Another host may be writing its own lock at the same moment.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        // The password, if any, comes from PGPASSWORD or ~/.pgpass through libpq itself.
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        m_db.setHostName(address.host);
        m_db.setPort(address.port);
        m_db.setUserName(address.user);
        m_db.setDatabaseName(address.databaseName);
        m_db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    }
    if (!m_db.open())
        fail(QStringLiteral("could not open the database"), m_db.lastError().text());
}

HostDatabase::~HostDatabase()
{
    m_db.close();
    // removeDatabase() expects no handle on the connection to remain, so the member is emptied
    // first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

void HostDatabase::fail(const QString &what, const QString &why) const
{
    platform::raise(data::errc::DatabaseError, m_source, data::withoutSecrets(QStringLiteral("%1: %2").arg(what, why)));
}

int HostDatabase::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db);
    if (!query.prepare(sql))
        fail(sql, query.lastError().text());
    // Values bind by position, so their order must match the placeholders in the statement.
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec())
        fail(sql, query.lastError().text());
    return query.numRowsAffected();
}

QVariant HostDatabase::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db);
    // Only the first row is read, so the driver need not cache rows for moving back.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(sql, query.lastError().text());
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec())
        fail(sql, query.lastError().text());
    // An empty result gives an invalid QVariant, while a NULL column gives a valid one that is
    // null; isValid() tells them apart.
    return query.next() ? query.value(0) : QVariant();
}

void HostDatabase::begin()
{
    if (!m_db.transaction())
        fail(QStringLiteral("begin"), m_db.lastError().text());
}

void HostDatabase::commit()
{
    if (!m_db.commit())
        fail(QStringLiteral("commit"), m_db.lastError().text());
}

// Raises nothing on failure, so inTransaction() can rethrow the error that stopped the work.
void HostDatabase::rollback() { m_db.rollback(); }

} // namespace quarn
