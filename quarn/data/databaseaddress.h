#pragma once

#include "engine.h"

#include <QString>

namespace quarn::data {

// Where a database lives, read from its URL:
//   sqlite:PATH                              (absolute, or relative to the working folder)
//   postgresql://USER@HOST[:PORT]/DBNAME
// A password is never part of the address: libpq reads it from PGPASSWORD or ~/.pgpass.
struct DatabaseAddress
{
    Engine engine = Engine::Sqlite;
    QString path; // SQLite: absolute file path
    QString user, host, databaseName; // PostgreSQL
    int port = 5432;

    // Raises platform::Error (source "DataProvider") when the URL is not one of the forms above;
    // the message never repeats a password that was put into it by mistake.
    static DatabaseAddress parse(const QString &url);

    // The address as shown in error sources and logs: the canonical URL, without any secret.
    QString displayUrl() const;
};

} // namespace quarn::data
