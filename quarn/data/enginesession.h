#pragma once

#include "journal.h"

#include "platform/recordset.h"
#include "platform/variant.h"

#include <QString>

#include <cstdint>

namespace quarn::data {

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

    // Makes the connection fit to run a statement: reopens it after a loss, checks session
    // settings. Raises platform::Error when it cannot.
    virtual void makeReady() = 0;

    // Runs exactly one statement, with `values` bound to its "?" placeholders. A text with a
    // second statement after the first is refused before anything runs. Rows come back
    // buffered. Raises platform::Error with the engine's code and text.
    virtual StatementResult run(const QString &sql, const platform::VariantList &values = {}) = 0;

    // As run(), but a statement that changes data gets its journal entry in the same
    // transaction: both are committed, or neither is. Reading statements run as with run().
    virtual StatementResult runJournalled(const QString &sql, const JournalContext &context) = 0;
};

} // namespace quarn::data
