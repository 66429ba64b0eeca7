// The connection's engine-neutral rules around its engine session.
#include "sqlconnection.h"

#include "errorcodes.h"
#include "failuretexts.h"
#include "pgsession.h"
#include "sqlitesession.h"
#include "statementshape.h"

#include "platform/error.h"

#include <algorithm>

namespace quarn::data {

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

SqlConnection::~SqlConnection() = default;

void SqlConnection::connect(const DatabaseAddress &address, const ConnectionOptions &options)
{
    m_cacheStatements = options.cacheStatements;
    m_canceller = options.canceller ? options.canceller : std::make_shared<StatementCanceller>();
    if (m_engine == Engine::Sqlite) {
        m_session = std::make_unique<SqliteSession>(address.path, options, m_source, m_canceller);
        // SQLite reads the file lazily: read its catalogue now, so that a file that is no
        // database, or a damaged one, fails here and not at the first statement.
        try {
            m_session->run(QStringLiteral("select count(*) from sqlite_master"));
        } catch (const platform::Error &e) {
            throw platform::Error(e.number(), e.source(),
                                  QStringLiteral("could not read the database: %1").arg(e.description()));
        }
    } else {
        m_session = std::make_unique<PgSession>(address, options, m_source, m_canceller);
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

// Mostly one of the last statements with another value: then only that value is read again.
const StatementShape *SqlConnection::shaped(const QString &sql)
{
    ++m_uses;
    Shaped *oldest = &m_shaped[0];
    for (Shaped &s : m_shaped) {
        if (!s.text.isNull() && reshapeInto(sql, s.text, s.shape)) {
            // A copy into the kept storage: the module's string is freed with its last use, and no
            // reference to it is counted up and down.
            s.text.resize(sql.size());
            std::copy_n(sql.constData(), sql.size(), s.text.data());
            s.lastUse = m_uses;
            return &s.shape;
        }
        if (s.lastUse < oldest->lastUse)
            oldest = &s;
    }
    Shaped &s = *oldest; // in the place of the one used longest ago
    s.lastUse = m_uses;
    if (shapeInto(sql, m_engine, s.shape)) {
        s.text = sql;
        return &s.shape;
    }
    s.text = QString();
    return nullptr;
}

platform::ComPtr<platform::IRecordset> SqlConnection::execute(const QString &sql, int commandKind)
{
    if (commandKind != Text)
        platform::raise(errc::BadArguments, m_source,
                        QStringLiteral("command kind %1 is not supported; only 1 (text) is").arg(commandKind));
    checkText(sql);
    if (m_canceller->requests() > 0)
        platform::raise(errc::StatementCancelled, m_source, failuretext::cancelledForExit({}));
    m_session->makeReady();
    if (auto ahead = m_session->runFromAhead(sql))
        return std::move(ahead->rows);
    // A read needs no journal and no look at its text beyond the shaper's.
    if (m_cacheStatements)
        if (const StatementShape *shape = shaped(sql))
            if (auto result = m_session->runShaped(*shape)) {
                m_session->ranShaped(sql, *shape, *result);
                return std::move(result->rows);
            }
    return m_journal ? m_session->runJournalled(sql, *m_journal).rows : m_session->run(sql).rows;
}

StatementResult SqlConnection::executeWithValues(const QString &sql, const platform::VariantList &values)
{
    checkText(sql);
    m_session->makeReady();
    return m_session->run(sql, values);
}

} // namespace quarn::data
