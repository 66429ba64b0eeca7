// The host's one begin/commit/rollback (see transaction.h).
#include "transaction.h"

#include "sqlconnection.h"

#include "platform/error.h"

namespace quarn::data {

void inTransaction(SqlConnection &connection, const std::function<void()> &work, TransactionStart start)
{
    const bool immediate = start == TransactionStart::Immediate && connection.engine() == Engine::Sqlite;
    connection.executeWithValues(immediate ? QStringLiteral("begin immediate") : QStringLiteral("begin"));
    try {
        work();
    } catch (...) {
        try {
            connection.executeWithValues(QStringLiteral("rollback"));
        } catch (const platform::Error &) {
            // The failure that brought us here is the one to report.
        }
        throw;
    }
    connection.executeWithValues(QStringLiteral("commit"));
}

} // namespace quarn::data
