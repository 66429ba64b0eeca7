// The database engines the host runs on, and their names in messages.
#pragma once

#include <QString>

namespace quarn::data {

// The database engines the host runs on.
enum class Engine { Sqlite, PostgreSql };

inline QString engineName(Engine engine)
{
    return engine == Engine::Sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

} // namespace quarn::data
