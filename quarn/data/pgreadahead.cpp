// Sending predicted lookups ahead in libpq's pipeline mode and taking their answers in order.
#include "pgreadahead.h"

#include "platform/error.h"

#include <libpq-fe.h>

namespace quarn::data {

bool PgSession::ReadAhead::start()
{
    if (m_active)
        return true;
    if (PQenterPipelineMode(m_session.m_conn.get()) != 1)
        return false;
    m_active = true;
    m_broken = false;
    return true;
}

bool PgSession::ReadAhead::send(const QByteArray &name, const PgParameters &values)
{
    if (m_broken || !start())
        return false;
    // libpq copies the values into its output buffer here.
    if (!PQsendQueryPrepared(m_session.m_conn.get(), name.constData(), values.count(), values.values(),
                             values.lengths(), values.formats(), 0))
        return false;
    m_expected.push_back('q');
    ++m_queries;
    return true;
}

void PgSession::ReadAhead::sync()
{
    if (!m_active || m_broken)
        return;
    if (PQpipelineSync(m_session.m_conn.get()) != 1) {
        m_broken = true;
        return;
    }
    m_expected.push_back('s');
    m_session.flush();
}

PgResult PgSession::ReadAhead::next()
{
    if (m_broken)
        return nullptr;
    PgResult r = m_session.nextResult();
    if (PQstatus(m_session.m_conn.get()) == CONNECTION_BAD)
        m_broken = true;
    return r;
}

PgResult PgSession::ReadAhead::takeFirst()
{
    while (!m_expected.empty() && !m_broken) {
        const char what = m_expected.front();
        m_expected.pop_front();
        if (what == 's') {
            next(); // the batch's end
            continue;
        }
        --m_queries;
        PgResult r = next();
        if (!r || m_broken)
            break;
        // One statement, one result; then libpq ends it with a null.
        while (PgResult more = next())
            if (m_broken)
                break;
        return r;
    }
    forget();
    m_broken = true;
    m_active = true; // still in pipeline mode: discard() says it cannot come back
    return nullptr;
}

bool PgSession::ReadAhead::discard()
{
    if (!m_active)
        return true;
    try {
        while (!m_broken && !m_expected.empty()) {
            if (m_expected.front() == 's') {
                m_expected.pop_front();
                next();
            } else {
                takeFirst();
            }
        }
    } catch (const platform::Error &) {
        m_broken = true; // no answer within the bound
    }
    const bool back = !m_broken && PQexitPipelineMode(m_session.m_conn.get()) == 1;
    forget();
    return back;
}

void PgSession::ReadAhead::forget()
{
    m_expected.clear();
    m_queries = 0;
    m_active = m_broken = false;
}

} // namespace quarn::data
