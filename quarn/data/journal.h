// The journal of forced removals and of statements that changed data on a module's behalf: on
// whose behalf modules' statements run, and what the entries and their removed locks hold.
#pragma once

#include "engine.h"

#include "platform/variant.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace quarn::data {

// On whose behalf statements run through the connection that the host hands to modules.
struct JournalContext
{
    QString userId;      // the logged-on user; empty when nobody is
    QString workstation;
    QString moduleName;  // the module's programmatic name; empty when not known
};

// ChangeJournal holds one entry per journalled statement, ChangeJournalLock each logon lock that
// a journalled statement removed (its workstation, user, project, logon time and host key).
// Nobody updates or deletes an entry: the database refuses it (triggers on either engine).
//
// PostgreSQL: the server writes the journal itself. A statement-level trigger on LogonInfo sees
// the rows a delete removed and writes the entry in the deleting transaction: the server's clock
// at that moment, the account of the role the session logged in as (session_user), the client's
// address, the statement as the server received it, the number of rows and every removed lock.
// No role but the owner holds any right on the journal; a host's logoff (quarn_lock_release) is
// not journalled, a sweep (quarn_sweep_lock) is, as a sweep. ModuleName is what the client said
// (the setting quarn.module).
//
// SQLite: the file has no users, so the entry is the host's: it writes it in the transaction of
// the change, with the user and workstation it runs for; a trigger records the removed locks,
// which the host then ties to its entry.
namespace journal {

// What an entry's Kind says; Null for a statement of a module's or an administrator's.
inline constexpr char SweepKind[] = "sweep";

// The journal's tables and guards. On PostgreSQL `schema` is the quoted schema of the host's
// tables, which the trigger's search_path is pinned to; the statements need LogonInfo and
// HostAccount to exist.
QStringList schemaStatements(Engine engine, const QString &schema = {});
// Columns that a journal made by an older host lacks: "name type" pairs, added by the schema.
QStringList addedColumns(Engine engine);

// SQLite: the insert of one entry, seven "?" values (entryValues()).
const char *insertStatement();
// SQLite: ties the removed locks recorded since `?2` (a ChangeJournalLock rowid) to entry `?1`.
const char *attachStatement();
// SQLite: the highest ChangeJournalLock rowid, before a journalled statement runs.
const char *lastLockStatement();

// The entry's values in the order of insertStatement(): time (the host's wall clock,
// "yyyy-mm-dd hh:mm:ss"), user, workstation, module, statement, rows changed, kind. An empty
// user, module or kind is stored as Null.
platform::VariantList entryValues(const JournalContext &context, const QString &sql, std::int64_t rowsChanged,
                                  const QString &kind = {}, const QDateTime &when = QDateTime::currentDateTime());

} // namespace journal
} // namespace quarn::data
