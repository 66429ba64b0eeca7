// The host's own statements with bound values.
#include "quarn/app/host/hostdatabase.h"

#include "platform/error.h"

namespace quarn {

// Both calls hand their values to executeWithValues on the shared connection; exec keeps the count
// of changed rows, scalar the first field.
HostDatabase::HostDatabase(platform::ComPtr<data::SqlConnection> connection)
    : m_connection(std::move(connection))
{
}

std::int64_t HostDatabase::exec(const QString &sql, const platform::VariantList &values)
{
    return m_connection->executeWithValues(sql, values).rowsChanged;
}

platform::Variant HostDatabase::scalar(const QString &sql, const platform::VariantList &values)
{
    const auto rows = m_connection->executeWithValues(sql, values).rows;
    // State is tested first, so eof is not asked of a result in state 0.
    if (rows->state() == 0 || rows->eof())
        return {};
    return rows->field(0);
}

} // namespace quarn
