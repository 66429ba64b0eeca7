// Ending a connection's running statement from another thread (a cancel request, an interrupt),
// for a host that is exiting.
#pragma once

#include "pghandles.h"

#include <atomic>
#include <memory>
#include <mutex>

struct sqlite3;

namespace quarn::data {

class EngineSession;

// Ends the statement that a connection is running, from any thread: PostgreSQL's cancel
// request, SQLite's interrupt. Shared (std::shared_ptr) between the connection's session, which
// keeps it pointed at its current handle, and whoever must stop the connection from outside,
// such as the host's signal watcher. Thread-safe.
//
// A PostgreSQL cancel request is a connection of its own to the server, which a server that
// stopped answering never ends: it runs on a thread of its own, and cancel() waits for it at most
// bounds::CancelRequestMs. When no statement runs nothing is sent. The session's wait for its
// server also wakes up (wakeFd()), so that it ends a statement whose server does not answer the
// request soon after it.
class StatementCanceller
{
public:
    StatementCanceller();
    ~StatementCanceller();
    StatementCanceller(const StatementCanceller &) = delete;
    StatementCanceller &operator=(const StatementCanceller &) = delete;

    // Any thread. Asks the engine to end the running statement and counts the request. Returns
    // whether the request reached the engine in time (false when nothing ran).
    bool cancel();
    // How many times cancel() was called. A session compares it with the count at a statement's
    // start to tell a cancelled statement from one that timed out.
    int requests() const { return m_requests.load(); }

    // Session side, on the connection's thread: the handle of `session` that cancel() reaches
    // from now on. The SQLite handle stays the session's.
    void setPostgres(const EngineSession *session, PgCancel cancel);
    void setSqlite(const EngineSession *session, sqlite3 *handle);
    // Before the handle of `session` goes; a handle another session set since stays.
    void clear(const EngineSession *session);
    // Whether a PostgreSQL statement is running: only then does cancel() send a request.
    void setRunning(bool running) { m_running.store(running); }

    // Readable after cancel() until drainWake(): a session polls it next to its socket.
    int wakeFd() const { return m_wake; }
    void drainWake();

private:
    void reset();

    std::mutex m_mutex;
    const EngineSession *m_session = nullptr;
    std::shared_ptr<PgCancel> m_pg; // shared with a request still under way
    sqlite3 *m_sqlite = nullptr;
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_running{false};
    int m_wake = -1;
};

} // namespace quarn::data
