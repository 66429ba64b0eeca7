// `quarn --journal`: the change journal's entries, newest first, as a table for the terminal.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quarn {

namespace data {
class SqlConnection;
}

// `quarn --journal`: the change journal as a table on the terminal.
namespace journalreport {

struct Entry
{
    QString time, user, workstation, module, rows, statement;
    // The locks the entry's statement removed, "workstation(user)" each: whose locks of which
    // workstations went.
    QStringList removed = {};
};

// Entries newest first, from `since` ("yyyy-mm-dd hh:mm:ss") on when given, each with the locks
// it removed; a sweep's module reads "清除垃圾锁". A database that has no journal yet has no
// entries. Raises platform::Error (on PostgreSQL a workstation may not read the journal).
QList<Entry> read(data::SqlConnection &connection, const std::optional<QString> &since);

// Columns a terminal gives the text: East Asian wide and full-width characters take two,
// combining marks none.
int displayWidth(QStringView text);

// The listing's English keys (TSV header, JSON) and the records under them, each value whole.
QStringList recordKeys();
QList<QStringList> records(const QList<Entry> &entries);
// The cells the table is made of, before it is fitted to a width.
QList<QStringList> tableRows(const QList<Entry> &entries);

// The entries as lines of a table with a header. With `width` > 0 no line is wider: the
// statement column, last, is cut with "…" (and, on a very narrow terminal, the line itself).
// Control characters in the texts are shown as blanks or U+FFFD, never sent to the terminal.
QStringList format(const QList<Entry> &entries, int width);

// The width to fit: the terminal's when standard output is one (else $COLUMNS or 80 there);
// otherwise $COLUMNS when set, or 0 (no limit).
int outputWidth();

} // namespace journalreport
} // namespace quarn
