#pragma once

#include "engine.h"

#include "host/hostinterfaces.h"

#include <QStringList>

namespace quarn::data {

// The host's tables that the logon manager reads and deletes from, and the host's change
// journal, as a new database gets them; on PostgreSQL also the accounts and the rules that the
// server enforces (see accounts.h).
// LogonInfo.UserID holds a number for a student and a text for an operator: SQLite leaves the
// column untyped so that either kind keeps its own type; PostgreSQL stores it as text.
QStringList schemaStatements(Engine engine);

// Creates the tables that are missing (on PostgreSQL in one transaction, with the rules, which
// are applied again each time); raises platform::Error.
void createSchema(host::IDatabaseConnection &connection, Engine engine);

} // namespace quarn::data
