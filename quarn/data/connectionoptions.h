#pragma once

#include <QString>

namespace quarn::data {

struct ConnectionOptions
{
    // How long a statement waits for another writer's lock on a SQLite file before it fails
    // with "database is locked".
    int busyTimeoutMs = 5000;
    // How long opening a PostgreSQL connection may take before it fails.
    int connectTimeoutSeconds = 10;
    // PostgreSQL: a password the user typed in. Empty: libpq reads PGPASSWORD or ~/.pgpass. It is
    // kept with the connection for reconnects and masked in every error text.
    QString password;
};

} // namespace quarn::data
