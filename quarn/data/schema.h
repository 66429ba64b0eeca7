// The host's tables as a new database gets them, and bringing an older database up to date.
#pragma once

#include "engine.h"

#include "host/hostinterfaces.h"

#include <QSet>
#include <QStringList>

#include <vector>

namespace quarn::data {

// The host's tables that the logon manager reads and deletes from, and the host's change
// journal, as a new database gets them; on PostgreSQL also the accounts and the rules that the
// server enforces (see accounts.h).
// LogonInfo.UserID holds a number for a student and a text for an operator: SQLite leaves the
// column untyped so that either kind keeps its own type; PostgreSQL stores it as text.
QStringList schemaStatements(Engine engine);

// Creates the tables that are missing, with the host's own columns (on PostgreSQL in one
// transaction, with the rules, which are applied again each time); raises platform::Error.
void createSchema(host::IDatabaseConnection &connection, Engine engine);

// A column of LogonInfo that the host keeps for itself, after the module's four. The module
// selects every column and reads only its own, so these never change what it shows.
struct HostColumn
{
    const char *name;
    const char *sqliteType;
    const char *postgresType;
};

// Every host column, in the order a new table gets them.
const std::vector<HostColumn> &hostColumns();

// The names of LogonInfo's columns, in lower case.
QSet<QString> logonInfoColumns(host::IDatabaseConnection &connection, Engine engine);

// Adds the host columns that LogonInfo lacks, in the caller's transaction.
void addMissingColumns(host::IDatabaseConnection &connection, Engine engine);

// Adds to LogonInfo the host columns it lacks (a database made by an older host), keeping every
// row; rows written before have Null there. Safe to run again and from two hosts at once.
// Raises platform::Error.
void upgradeSchema(host::IDatabaseConnection &connection, Engine engine);

} // namespace quarn::data
