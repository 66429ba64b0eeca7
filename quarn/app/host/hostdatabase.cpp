// The host's own statements with bound values.
#include "quarn/app/host/hostdatabase.h"

#include "platform/error.h"

namespace quarn {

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
    if (rows->state() == 0 || rows->eof())
        return {};
    return rows->field(0);
}

void HostDatabase::begin()
{
    // On SQLite the write lock is taken at once: another host writing its lock then makes this
    // one wait (busy timeout) rather than fail when a read turns into a write.
    exec(engine() == data::Engine::Sqlite ? QStringLiteral("begin immediate") : QStringLiteral("begin"));
}

void HostDatabase::rollback()
{
    try {
        exec(QStringLiteral("rollback"));
    } catch (const platform::Error &) {
        // The failure that brought us here is the one to report; a lost connection has rolled
        // back by itself.
    }
}

} // namespace quarn
