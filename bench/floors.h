// The floors the benchmark compares with: the least the module's work costs through the
// engines' C APIs, and the rows each must show, so that a ratio compares the same work.
#pragma once

#include <QLocale>
#include <QString>

#include <vector>

struct sqlite3;
struct pg_conn;

namespace bench {

// The four texts of each listed lock, column by column, in the order the rows came.
struct DisplayRows
{
    std::vector<QString> project, user, computer, time;

    size_t size() const { return project.size(); }
    const std::vector<QString> &column(int c) const;
};

// The least the listing can cost on each engine: the same listing statement and the same one
// lookup per row, straight through the engine's C API (prepare, step, finalize; or PQexec), each
// row's four display texts built into plain vectors, no list. Each statement runs to its end
// before the next starts, as the host's recordsets do; `lookUpWhileListing` instead runs the
// lookups while the listing statement is still open, so that all 1+N share one read transaction
// (which SQLite makes cheaper: no file lock and journal check per statement).
DisplayRows sqliteFloor(sqlite3 *db, bool lookUpWhileListing = false);
DisplayRows pgFloor(pg_conn *conn);

// Limits for reference, below what the floor's way of running statements can reach: each lookup
// shape prepared once, its literal bound as a value; on SQLite optionally all 1+N statements in
// one read transaction (`oneSnapshot`), on PostgreSQL optionally all lookups pipelined (sent in
// batches without waiting for each result, which the window cannot do: it reads each result
// before it asks the next). On SQLite the lookups run after the listing has been read to its end,
// one after another; `eachAfterItsRow` (with `oneSnapshot`) instead runs each lookup as soon as
// its row has been read, in the order the window reads them.
DisplayRows sqlitePrepared(sqlite3 *db, bool oneSnapshot, bool eachAfterItsRow = false);
DisplayRows pgPrepared(pg_conn *conn, bool pipelined);

// For reference only: the single joined statement a database administrator would write for the
// listing and its lookups on PostgreSQL. Rows of equal project names may come in another order
// than the listing's: compare with sameRowsInAnyOrder().
DisplayRows pgJoined(pg_conn *conn);
bool sameRowsInAnyOrder(const DisplayRows &a, const DisplayRows &b);

bool operator==(const DisplayRows &a, const DisplayRows &b);
// For reference only: the single joined query that the per-row lookups stand for.
DisplayRows sqliteJoined(sqlite3 *db);

// The floor of a header click: collation keys of one column's texts (compared as the list does:
// in `locale`, letter case ignored), a stable sort of the row order by them, and the inverse
// order. keysAndSort() times all of it; sortOnly() only the sort and inverse, keys made before.
double keysAndSortMs(const std::vector<QString> &texts, const QLocale &locale);
double sortOnlyMs(const std::vector<QString> &texts, const QLocale &locale);

} // namespace bench
