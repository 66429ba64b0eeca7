// Cancel requests and interrupts from other threads, each with its own bound (see the header).

#include "statementcanceller.h"

#include "waitbounds.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <thread>

namespace quarn::data {

namespace {
// What a cancel request's thread reports; shared with cancel(), which may have stopped waiting.
struct RequestOutcome
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool sent = false;
};
} // namespace

StatementCanceller::StatementCanceller()
    : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

StatementCanceller::~StatementCanceller()
{
    {
        const std::lock_guard lock(m_mutex);
        reset();
    }
    if (m_wake >= 0)
        ::close(m_wake);
}

void StatementCanceller::reset()
{
    m_pg.reset();
    m_sqlite = nullptr;
    m_session = nullptr;
}

bool StatementCanceller::cancel()
{
    ++m_requests;
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    }
    std::shared_ptr<PgCancel> pg;
    {
        const std::lock_guard lock(m_mutex);
        if (m_sqlite) {
            sqlite3_interrupt(m_sqlite);
            return true;
        }
        pg = m_pg;
    }
    if (!pg || !*pg || !m_running.load())
        return false;
    // The request's thread keeps the handle and the outcome alive for as long as it needs them,
    // however long the server takes; this thread waits for it only within its bound.
    auto outcome = std::make_shared<RequestOutcome>();
    std::thread([pg, outcome] {
        char reason[256];
        const bool sent = PQcancel(pg->get(), reason, int(sizeof reason)) == 1;
        const std::lock_guard lock(outcome->mutex);
        outcome->sent = sent;
        outcome->finished = true;
        outcome->done.notify_all();
    }).detach();
    std::unique_lock lock(outcome->mutex);
    outcome->done.wait_for(lock, std::chrono::milliseconds(bounds::CancelRequestMs), [&] { return outcome->finished; });
    return outcome->finished && outcome->sent;
}

void StatementCanceller::drainWake()
{
    std::uint64_t count = 0;
    if (m_wake >= 0)
        [[maybe_unused]] const auto read = ::read(m_wake, &count, sizeof count);
}

void StatementCanceller::setPostgres(const EngineSession *session, PgCancel cancel)
{
    const std::lock_guard lock(m_mutex);
    reset();
    m_pg = std::make_shared<PgCancel>(std::move(cancel));
    m_session = session;
}

void StatementCanceller::setSqlite(const EngineSession *session, sqlite3 *handle)
{
    const std::lock_guard lock(m_mutex);
    reset();
    m_sqlite = handle;
    m_session = session;
}

void StatementCanceller::clear(const EngineSession *session)
{
    const std::lock_guard lock(m_mutex);
    if (m_session == session)
        reset();
}

} // namespace quarn::data
