// The change journal: on whose behalf modules' statements run, and the entry each committed
// change gets in the same transaction.
#pragma once

#include "engine.h"

#include "platform/variant.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace quarn::data {

class SqlConnection;

// On whose behalf statements run through the connection that the host hands to modules.
struct JournalContext
{
    QString userId;      // the logged-on user; empty when nobody is
    QString workstation;
    QString moduleName;  // the module's programmatic name; empty when not known
};

// The journal of statements that changed data on a module's behalf: ChangeJournal, appended to
// in the transaction of the change itself. The host never updates or deletes its rows, and the
// database refuses to (a trigger on either engine).
namespace journal {

inline constexpr char Table[] = "ChangeJournal";

// The table and its append-only guard, each statement creating only what is missing.
QStringList schemaStatements(Engine engine);
// Creates whatever of the journal a database lacks (an older host's database has no journal).
void ensure(SqlConnection &connection);

// The insert of one entry; placeholders in the engine's own form ("?" or "$n"), six values.
const char *insertStatement(Engine engine);
// The entry's values in the order of insertStatement(): time (the host's wall clock,
// "yyyy-mm-dd hh:mm:ss"; on PostgreSQL the server puts its own in its place), user, workstation,
// module, statement, rows changed. An empty user or module is stored as Null.
platform::VariantList entryValues(const JournalContext &context, const QString &sql, std::int64_t rowsChanged,
                                  const QDateTime &when = QDateTime::currentDateTime());

} // namespace journal
} // namespace quarn::data
