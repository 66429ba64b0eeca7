// Where a database lives (an SQLite path or a PostgreSQL connection string), read and checked
// once, and shown without any secret.
#pragma once

#include "engine.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace quarn::data {

// Where a database lives:
//   sqlite:PATH   (absolute, or relative to the working folder)
//   anything else is a PostgreSQL connection string as libpq reads it: a URI
//   (postgresql://USER@HOST1:PORT1,HOST2:PORT2/DBNAME?sslmode=verify-full&...), the key/value
//   form (host=... dbname=... sslmode=...) or service=NAME from pg_service.conf. libpq's own
//   PQconninfoParse checks and splits it; what the string leaves out, libpq takes from its
//   environment variables and defaults, as psql does.
// A password is never part of the address: libpq reads it from PGPASSWORD, ~/.pgpass or the
// file a passfile setting names.
struct DatabaseAddress
{
    Engine engine = Engine::Sqlite;
    QString path; // SQLite: absolute file path
    // PostgreSQL: the string as given, and each setting it gives, split by libpq.
    QString connectionString;
    std::vector<std::pair<QByteArray, QByteArray>> settings;

    // Whether the PostgreSQL string gives `key` (a libpq keyword such as "connect_timeout").
    bool sets(const char *key) const;

    // Raises platform::Error (source "DataProvider", errc::BadArguments) with one Chinese line
    // when the text is no address: what libpq found wrong in a connection string, or that a
    // password is in it. The message never repeats a password that was put into it by mistake.
    static DatabaseAddress parse(const QString &text);

    // The address as shown in error sources and logs: the path, or the connection string as
    // given (it holds no secret: one with a password is refused).
    QString displayUrl() const;
};

} // namespace quarn::data
