#include "statementcanceller.h"

#include <libpq-fe.h>
#include <sqlite3.h>

namespace quarn::data {

StatementCanceller::~StatementCanceller()
{
    const std::lock_guard lock(m_mutex);
    reset();
}

void StatementCanceller::reset()
{
    if (m_pg)
        PQfreeCancel(m_pg);
    m_pg = nullptr;
    m_sqlite = nullptr;
    m_session = nullptr;
}

bool StatementCanceller::cancel()
{
    ++m_requests;
    const std::lock_guard lock(m_mutex);
    if (m_sqlite) {
        sqlite3_interrupt(m_sqlite);
        return true;
    }
    if (m_pg) {
        // A connection of its own to the server, which ends the statement of that session.
        char reason[256];
        return PQcancel(m_pg, reason, int(sizeof reason)) == 1;
    }
    return false;
}

void StatementCanceller::setPostgres(const void *session, pg_cancel *cancel)
{
    const std::lock_guard lock(m_mutex);
    reset();
    m_pg = cancel;
    m_session = session;
}

void StatementCanceller::setSqlite(const void *session, sqlite3 *handle)
{
    const std::lock_guard lock(m_mutex);
    reset();
    m_sqlite = handle;
    m_session = session;
}

void StatementCanceller::clear(const void *session)
{
    const std::lock_guard lock(m_mutex);
    if (m_session == session)
        reset();
}

} // namespace quarn::data
