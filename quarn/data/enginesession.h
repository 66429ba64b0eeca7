// What one engine's session must do to run statements for the connection: the interface that
// keeps SQLite's and PostgreSQL's ways apart from the engine-neutral rules.
#pragma once

#include "journal.h"

#include "platform/recordset.h"
#include "platform/variant.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace quarn::data {

struct StatementShape;

// What a session's statement cache has done since the session began.
struct StatementCacheCounts
{
    std::uint64_t hits = 0;     // statements found prepared
    std::uint64_t prepared = 0; // statements prepared for the cache
    std::size_t size = 0;       // statements kept now
};

// What one statement gave: its rows (a closed recordset when it has none) and how many rows it
// inserted, updated or deleted.
struct StatementResult
{
    platform::ComPtr<platform::IRecordset> rows;
    std::int64_t rowsChanged = 0;
};

// One engine's way of running statements on an open connection. The connection keeps the
// engine-neutral rules (command kind, journal); a session knows its engine's handle, its value
// types, its error codes and how it recovers.
class EngineSession
{
public:
    virtual ~EngineSession() = default;

    // Makes the connection fit to run a statement: notices a connection that the server closed
    // while idle (without a round trip), reopens it after a loss, checks session settings.
    // Raises platform::Error when it cannot; then the statement is not sent.
    virtual void makeReady() = 0;

    // Runs exactly one statement, with `values` bound to its "?" placeholders. A text with a
    // second statement after the first is refused before anything runs. Rows come back
    // buffered. Raises platform::Error with the engine's code and text.
    virtual StatementResult run(const QString &sql, const platform::VariantList &values = {}) = 0;

    // As run(), but a statement that changes data gets its journal entry in the same
    // transaction: both are committed, or neither is. Reading statements run as with run().
    virtual StatementResult runJournalled(const QString &sql, const JournalContext &context) = 0;

    // Runs a reading statement as its shape: a statement prepared the first time the shape is
    // seen and kept, with the shape's values bound. nullopt when the session does not run it so
    // and the caller must run the statement as written (which reports any error in it): the cache
    // is off, the shape is no read after all or cannot be prepared, the session is inside a
    // transaction of the caller's (PostgreSQL), or the server has forgotten the statement.
    // Raises platform::Error when the statement itself fails.
    virtual std::optional<StatementResult> runShaped(const StatementShape &shape) = 0;

    // A reading statement that ran through runShaped(), with the text it was shaped from and
    // what it gave: a session that reads ahead learns from it (see LookupPrediction).
    virtual void ranShaped(const QString &sql, const StatementShape &shape, const StatementResult &result)
    {
        (void)sql, (void)shape, (void)result;
    }
    // When `sql` is exactly the first statement the session sent ahead, its result, taken from
    // what the server answered ahead; raises its error as runShaped() would. nullopt otherwise:
    // whatever was sent ahead is dropped unread, and the statement runs as usual.
    virtual std::optional<StatementResult> runFromAhead(const QString &sql)
    {
        (void)sql;
        return std::nullopt;
    }

    // Ends the read snapshot that this turn's reads share, if one is open. Never raises.
    virtual void endReadSnapshot() {}

    virtual StatementCacheCounts statementCacheCounts() const = 0;
};

} // namespace quarn::data
