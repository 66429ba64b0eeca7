// How a connection behaves: its waits, a typed-in password, the statement cache and the shared
// read snapshot, set once when it is opened.
#pragma once

#include "statementcanceller.h"
#include "waitbounds.h"

#include <QString>

#include <functional>
#include <memory>

namespace quarn::data {

struct ConnectionOptions
{
    // How long a statement waits for another writer's lock on a SQLite file before it fails
    // as busy.
    int busyTimeoutMs = bounds::LockWaitMs;
    // How long opening a PostgreSQL connection may take before it fails (for each host the
    // connection string names), unless the string sets its own connect_timeout.
    int connectTimeoutSeconds = bounds::ConnectSeconds;
    // PostgreSQL: how long one statement may run (the server's statement_timeout); the client
    // waits for any answer of the server at most this and bounds::AnswerGraceMs, then treats the
    // connection as lost.
    int statementMs = bounds::StatementMs;
    // PostgreSQL: a password the user typed in. Empty: libpq reads PGPASSWORD or ~/.pgpass. It is
    // kept with the connection for reconnects and masked in every error text.
    QString password;
    // Reading statements run as prepared statements kept by their shape (the literals the shaper
    // can lift bound as values). Off only to compare with statements run as written.
    bool cacheStatements = true;
    // SQLite files in WAL mode: the reading statements run in one event-loop turn share one read
    // snapshot, ended before any other statement, any message box (the host calls
    // SqlConnection::endReadSnapshot()) and the return to the event loop. Only for a host whose
    // connection lives on a thread with a running event loop; writers of other connections are
    // never held up by it (in WAL mode readers do not block them).
    bool shareReadSnapshotPerTurn = false;
    // Ends the connection's running statement from another thread. Empty: the connection makes
    // its own (SqlConnection::canceller()); a host gives one that its signal watcher already
    // holds, so that even opening the database can be cut short.
    std::shared_ptr<StatementCanceller> canceller;
    // PostgreSQL: called each time a lost connection has been opened again, before the statement
    // that reopened it is sent. It runs inside that statement, so it must run none itself and
    // must not raise: a host posts what it wants done on the new session (its lock re-bound at
    // once rather than at its next heartbeat) for after the statement.
    std::function<void()> reopened;
};

} // namespace quarn::data
