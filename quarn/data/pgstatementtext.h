// What a PostgreSQL statement does (reads, controls, changes), told from its text alone, and
// "?" placeholders numbered as PostgreSQL writes them.
#pragma once

#include <QString>
#include <QStringView>

namespace quarn::data {

// What a PostgreSQL statement does, read from its text alone (no round trip to the server).
enum class PgStatementKind {
    Reads,    // SELECT (without INTO), VALUES, SHOW, TABLE
    Controls, // transaction and session control: BEGIN, COMMIT, SET...; changes no data itself
    Changes,  // anything else, including WITH (which may hold a data-changing part)
};

// The kind from the leading keyword after blanks, comments and opening parentheses. A SELECT
// with INTO anywhere outside quotes and comments makes a table, so it counts as a change. When
// in doubt the answer is Changes: a needless journal entry costs little, a missing one a record.
PgStatementKind pgStatementKind(QStringView sql);

// `sql` with each "?" placeholder outside quotes and comments numbered "$1", "$2"... in order;
// `count` receives how many there were.
QString pgNumberedPlaceholders(QStringView sql, int &count);

} // namespace quarn::data
