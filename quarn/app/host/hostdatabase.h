// The host's own statements on the shared connection (its logon lock, the demo data): bound
// values only, never journalled, since they are not done on a module's behalf.
#pragma once

#include "quarn/data/sqlconnection.h"
#include "quarn/data/transaction.h"

#include "platform/variant.h"

#include <QString>

#include <functional>

namespace quarn {

// The host's own bookkeeping on the connection that the data provider hands to modules: the
// logon lock and the demo data are written with bound values, never by pasting values into
// statement text, and are not journalled (they are not done on a module's behalf).
// Raises platform::Error.
class HostDatabase
{
public:
    explicit HostDatabase(platform::ComPtr<data::SqlConnection> connection);
    HostDatabase(const HostDatabase &) = delete;
    HostDatabase &operator=(const HostDatabase &) = delete;

    data::Engine engine() const { return m_connection->engine(); }

    // Runs one statement with `values` bound to its "?" placeholders; returns the rows changed.
    std::int64_t exec(const QString &sql, const platform::VariantList &values = {});
    // The first column of the first row of a query; Empty when there is no row.
    platform::Variant scalar(const QString &sql, const platform::VariantList &values = {});

    // Runs `work` in one transaction: all of it or none. On SQLite the write lock is taken at
    // once: another host writing its lock then makes this one wait (busy timeout) rather than
    // fail when a read turns into a write.
    void inTransaction(const std::function<void()> &work)
    {
        data::inTransaction(*m_connection, work, data::TransactionStart::Immediate);
    }

private:
    platform::ComPtr<data::SqlConnection> m_connection;
};

} // namespace quarn
