// Every logon lock with its verdict (`--locks`), and the removal of exactly those proven dead
// (`--sweep`, and the lock status window's removal).
#pragma once

#include "quarn/app/locks/lockliveness.h"

#include "quarn/data/journal.h"

#include "platform/com/unknown.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quarn {

namespace data {
class SqlConnection;
}

// `quarn --locks` and `quarn --sweep`: every logon lock with the state of the host that wrote it,
// and the removal of exactly those proven dead.
namespace locktable {

struct Lock
{
    QString loginTime, computer, user, project; // as shown: names where the lookups know them
    liveness::HostFacts facts;
    liveness::Verdict verdict;
};

// Every lock, newest first, judged as of now. A table without the host columns (an older host's
// database; this command never changes it) has only unknown locks. Raises platform::Error.
QList<Lock> read(data::SqlConnection &connection);

struct SweepReport
{
    QList<Lock> removed; // or, on a dry run, that would be
    QList<Lock> refused; // dead, but the server lets this role remove none of them
    QList<Lock> busy;    // dead, but held by another transaction at that moment: skipped
    int live = 0, unknown = 0;
    bool dryRun = false;
};

// Removes the locks proven dead, each in its own short transaction, judged again there (on
// PostgreSQL by the server, quarn_sweep_lock) and journalled as a sweep (on SQLite with `who`;
// on PostgreSQL the server's trigger knows who). Rows without a HostKey are never removed; a lock
// whose rows cannot be locked at once is skipped and reported. With `dryRun` nothing is written.
// Raises platform::Error; the locks removed before the failure stay removed (and journalled).
SweepReport sweep(const platform::ComPtr<data::SqlConnection> &connection, const data::JournalContext &who, bool dryRun);

// The removal the sweep makes, for the locks of `hostKeys` only (the administrator's choice in
// the host's window): each is judged again and removed, in its own short transaction, only when
// all its rows are proven dead, journalled as the sweep's are. `live` and `unknown` count the rows that were not removed for being
// live or unknown by then; a key whose rows are gone meanwhile is in no list. Raises
// platform::Error; then nothing of the failed transaction stays.
SweepReport removeDead(const platform::ComPtr<data::SqlConnection> &connection, const data::JournalContext &who,
                       const QStringList &hostKeys);

// The statement that a removal journals: the delete of one HostKey, its value quoted.
QString removalStatement(const QString &hostKey);

// The listing's English keys (TSV header, JSON) and the records under them: the table's columns,
// each value whole and as stored, the state as its key (stateKey()).
QStringList recordKeys();
QList<QStringList> records(const QList<Lock> &locks);
// The cells the table is made of, before it is fitted to a width.
QList<QStringList> tableRows(const QList<Lock> &locks);

// The locks as a table fitted to `width` (see terminal::formatTable): the reason gives way last.
QStringList format(const QList<Lock> &locks, int width);
// What a sweep did, for the terminal.
QStringList formatSweep(const SweepReport &report, int width);

} // namespace locktable
} // namespace quarn
