// One transaction around a piece of the host's own work on its connection: begin, the work,
// commit; on any failure a rollback and the failure passed on. Every place that needs all or
// nothing (the schema, accounts, the host's lock and sweep) goes through here.
#pragma once

#include <functional>

namespace quarn::data {

class SqlConnection;

enum class TransactionStart {
    Deferred,
    // SQLite: the write lock is taken at once, so that another writer makes this one wait (busy
    // timeout) rather than fail when a read turns into a write. PostgreSQL: a plain begin.
    Immediate,
};

// Runs `work` in one transaction on `connection`: all of it or none. The first failure is the one
// passed on (platform::Error or whatever `work` threw); a rollback that fails too (a lost
// connection has rolled back by itself) is not reported.
void inTransaction(SqlConnection &connection, const std::function<void()> &work,
                   TransactionStart start = TransactionStart::Deferred);

} // namespace quarn::data
