// The statement shaper: a reading statement's literals lifted into placeholders where that is
// sure to mean the same, so that statements differing only in values share one prepared statement.
#pragma once

#include "engine.h"

#include "platform/variant.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace quarn::data {

// A reading statement in the form the statement cache keeps it: the text with each literal that
// can be lifted out replaced by a placeholder of the engine, and the literals' values in order.
// The same shape with other values is the same prepared statement.
struct StatementShape
{
    // What a lifted literal was: a whole number in the 32-bit range, one beyond it (64-bit), or a
    // quoted text. PostgreSQL types a literal by these, so its placeholder must be typed alike.
    enum class Kind : char { Int32 = 'i', Int64 = 'l', Text = 't' };

    QString text; // "?" placeholders on SQLite, "$1", "$2"... on PostgreSQL
    QString key;  // what the cache finds it by: the text and, on PostgreSQL, the values' kinds
    platform::VariantList values;
    std::vector<Kind> kinds;
    // Where each value's literal stood in the statement: its characters [from, to), a number's
    // sign and a text's quotes included.
    std::vector<std::pair<qsizetype, qsizetype>> spans;
};

// The shape of `sql`, or nullopt when the shaper is not sure of it; such a statement runs as it
// is written. Only a SELECT is shaped (never SELECT ... INTO), and only when every character of
// it is one the shaper understands in both engines' grammars: no comments, parameters, semicolons,
// prefixed strings (E'', X'', U&'') or bracketed names. A literal is lifted only where a value
// means the same as the literal would: right of a comparison (=, <>, <, <=, >, >=) whose left side
// is a name, and followed by the end, ")", "," or a clause keyword (and, or, order, group, limit,
// offset, union, intersect, except). A whole number keeps its sign ("ID=-5") and must fit 64 bits;
// any other number, and every other literal, stays in the text as it is.
std::optional<StatementShape> shapeOf(QStringView sql, Engine engine);

// As shapeOf(), written into `shape`, whose storage is used again where nobody else shares it (a
// connection shapes every statement it runs into one StatementShape). False when the statement is
// not shaped; `shape` then holds nothing of use.
bool shapeInto(QStringView sql, Engine engine, StatementShape &shape);

// When `sql` is `shaped` (the statement `shape` is the shape of) with one lifted literal written
// otherwise, as another literal of the same kind, makes `shape` the shape of `sql` and returns
// true: exactly what shapeInto() would make of it, found without reading the rest of the
// statement again. A connection that runs one statement after another with other values meets
// this case nearly every time. False, and `shape` untouched, in any other case.
bool reshapeInto(QStringView sql, QStringView shaped, StatementShape &shape);

} // namespace quarn::data
