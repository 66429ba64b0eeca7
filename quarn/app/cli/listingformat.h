#pragma once

// The listings of --locks and --journal for programs: TSV (a header row of English keys, one
// record per line, nothing cut) and JSON (an array of objects with the same keys).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace quarn::cli {

// Backslash, tab, line feed and carriage return written as \\, \t, \n, \r: a record stays one
// line and its fields stay apart, whatever the database holds.
QString tsvField(const QString &text);
// The reverse of tsvField(); an unknown escape keeps its backslash.
QString tsvUnescape(const QString &field);

// The header row, then one line per record.
QStringList tsvLines(const QStringList &keys, const QList<QStringList> &records);

// An array of objects, one per record, each key's value a string; UTF-8, indented.
QByteArray jsonArray(const QStringList &keys, const QList<QStringList> &records);

} // namespace quarn::cli
