// The one owner of the host's schema: the tables that the logon manager reads and deletes from,
// the host's columns of LogonInfo, the journal (journal.h) and, on PostgreSQL, the accounts
// (accounts.h) and the lock functions and rules (lockfunctions.h), each of which supplies its
// statements here. Made or brought up to date in one transaction.
#pragma once

#include "engine.h"

#include <QSet>
#include <QString>

#include <vector>

namespace quarn::data {

class SqlConnection;

// Creates what is missing and, on PostgreSQL, (re)makes the functions, rules and every account's
// grants: a database of older rules is moved to the current ones, keeping every lock, account
// and journal entry. All or nothing. Needs the owner of the tables (or of the database, for a new
// one), nothing more. Raises platform::Error.
void createSchema(SqlConnection &connection);

// At a host's start: SQLite adds what an older host's file lacks (it has no users); PostgreSQL
// checks that the rules are the current ones and otherwise refuses with what the owner must run.
// Raises platform::Error.
void ensureSchema(SqlConnection &connection);

// Whether the PostgreSQL database has the current rules (quarn_schema_version()).
bool hasCurrentRules(SqlConnection &connection);

// A column of LogonInfo that the host keeps for itself, after the module's four. The module
// selects every column and reads only its own, so these never change what it shows. A type that
// is null: the engine has no such column.
struct HostColumn
{
    const char *name;
    const char *sqliteType;
    const char *postgresType;
};

// Every host column, in the order a new table gets them.
const std::vector<HostColumn> &hostColumns();

// The names of LogonInfo's columns, in lower case.
QSet<QString> logonInfoColumns(SqlConnection &connection);

} // namespace quarn::data
