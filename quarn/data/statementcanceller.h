#pragma once

#include <atomic>
#include <mutex>

struct pg_cancel;
struct sqlite3;

namespace quarn::data {

// Ends the statement that a connection is running, from any thread: PostgreSQL's cancel
// request, SQLite's interrupt. Shared (std::shared_ptr) between the connection's session, which
// keeps it pointed at its current handle, and whoever must stop the connection from outside,
// such as the host's signal watcher. Thread-safe.
class StatementCanceller
{
public:
    StatementCanceller() = default;
    ~StatementCanceller();
    StatementCanceller(const StatementCanceller &) = delete;
    StatementCanceller &operator=(const StatementCanceller &) = delete;

    // Any thread. Asks the engine to end the running statement (nothing happens when none runs)
    // and counts the request. Returns whether the request could be made.
    bool cancel();
    // How many times cancel() was called. A session compares it with the count at a statement's
    // start to tell a cancelled statement from one that timed out.
    int requests() const { return m_requests.load(); }

    // Session side, on the connection's thread: the handle of `session` that cancel() reaches
    // from now on. The canceller owns `cancel` (from PQgetCancel); the SQLite handle stays the
    // session's.
    void setPostgres(const void *session, pg_cancel *cancel);
    void setSqlite(const void *session, sqlite3 *handle);
    // Before the handle of `session` goes; a handle another session set since stays.
    void clear(const void *session);

private:
    void reset();

    std::mutex m_mutex;
    const void *m_session = nullptr;
    pg_cancel *m_pg = nullptr;
    sqlite3 *m_sqlite = nullptr;
    std::atomic<int> m_requests{0};
};

} // namespace quarn::data
