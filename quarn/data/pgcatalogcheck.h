// The check that tells whether a statement prepared on a PostgreSQL server still reads as its text
// would read now. A prepared statement keeps the parameter types the server inferred at the
// prepare and is read again with those types after any change to the tables it names, so without
// this check a cached statement could give other rows or another error than its text.
#pragma once

#include <QByteArray>
#include <QStringView>

struct pg_result;

namespace quarn::data::pgcatalog {

// The name the check is prepared under on each connection, and its text. Its parameters: the
// epoch last seen ($1) and the names the statement may use ($2, a text array). Its answer: the
// epoch now, and, only when that differs from $1, the fingerprint of those names.
//
// The epoch is the set of committed transactions the server's snapshot shows, with the schemas
// names are looked up in: equal epochs mean nothing committed in between and a module set no other
// search path or role, so nothing in the catalog can have changed. The fingerprint covers what a
// busy server's commits leave to check: the schemas, and for each name the table or view it finds
// now with the row versions of its catalogue entry and of each of its columns (a column's new type,
// a table dropped and made again, one made in an earlier schema all give another fingerprint).
extern const char kName[];
extern const char kQuery[];

// The names in a shaped statement's text that may name a table or view, as a text array literal
// for $2: every unquoted word and quoted name outside quoted texts, and each pair joined by a dot
// (a schema and its table), each once.
QByteArray namesOf(QStringView shapedText);

struct Answer
{
    bool ran = false;
    QByteArray epoch;
    QByteArray fingerprint; // empty when the server did not make it (the epoch was the same)
};
Answer answerOf(const pg_result *result);

} // namespace quarn::data::pgcatalog
