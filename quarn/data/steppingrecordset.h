// A reading statement's rows read from the engine as the caller moves through them, inside the
// turn's read snapshot: no copy of cells nobody reads, and no step beyond the rows asked for.
#pragma once

#include "bufferedrecordset.h"
#include "utf8check.h"

#include "platform/error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3_stmt;
struct sqlite3_value;

namespace quarn::data {

class SqliteSession;
class SteppingRecordset;

// A result's columns as a statement reports them: their names and which hold date-times.
struct ResultColumns
{
    std::shared_ptr<const ColumnNames> names;
    std::vector<char> isDateTime;
};

// The place in a cached statement that knows which recordset it handed out last. Whenever the
// statement is needed for anything else (run again, let go of, the snapshot ends), that
// recordset, if it still reads through the statement, first reads the rest of its rows into
// memory. A recordset that nobody holds any more is kept here and handed out again for the
// statement's next run: a lookup run once per listed row makes no recordset of its own.
class LiveRows
{
public:
    LiveRows() = default;
    LiveRows(LiveRows &&other) noexcept;
    LiveRows &operator=(LiveRows &&other) noexcept;
    ~LiveRows();

    // Whether a recordset still reads through the statement.
    bool stepping() const;
    // The recordset, if any, reads the rest into memory and lets go of the statement.
    void detach() noexcept;

private:
    friend class SteppingRecordset;
    void unlink() noexcept;

    SteppingRecordset *m_rows = nullptr;         // handed out last, while anybody holds it
    std::unique_ptr<SteppingRecordset> m_spare; // held by nobody, handed out next
};

// Reads a prepared statement that has just stepped onto its first row, one row per move. Errors
// come where they belong: a row that cannot be read fails the move onto it (the statement itself
// for the first row), a cell the call that reads it. A failed move is never taken for the end:
// every later call raises the same error.
//
// A text that is not valid UTF-8 would reach the caller as replacement characters, and the shown
// text could then equal another row's: such a row fails as a whole at the move onto it when the
// caller reads that column (every column of the first row, and then each one read before), so
// that no row is shown short of the column it fails in. A column first read later fails at its
// read.
//
// The statement stays the session's: when the session needs it, the snapshot ends or the session
// goes, the rest of the rows are read into memory in that same snapshot and reading goes on from
// there, exactly as it would have. Rows behind the cursor are gone: moving back to the first row
// from a later one is refused.
class SteppingRecordset final : public platform::Object<platform::IRecordset>
{
public:
    // Raises the first row's failure (as the statement's).
    static platform::ComPtr<SteppingRecordset> open(SqliteSession &session, sqlite3_stmt *stmt,
                                                    const std::shared_ptr<const ResultColumns> &columns,
                                                    LiveRows &slot);
    ~SteppingRecordset() override;

    // Counted without atomics: like its statement, the recordset is used on the connection's
    // thread only. The last release lets go of the statement and leaves the recordset to its
    // slot for the statement's next run (or deletes it when the slot is gone or has one).
    std::uint32_t addRef() override { return ++m_holders; }
    std::uint32_t release() override;

    bool eof() const override;
    void moveFirst() override;
    void moveNext() override;
    int fieldCount() const override;
    platform::Variant field(const QString &name) const override;
    platform::Variant field(int position) const override;
    std::int32_t state() const override;
    void close() override;

    // Whether it still reads through its statement.
    bool stepping() const { return m_stmt != nullptr; }

private:
    friend class LiveRows;
    // One column: whether the caller has read it and whether a row is checked in it when taken,
    // and its cell in the current row as the engine holds it, read at most once per row.
    struct Cell
    {
        std::size_t row = std::size_t(-1); // the row the cell was read on
        sqlite3_value *value = nullptr;    // the engine's, valid on that row
        const char *text = nullptr;
        int bytes = 0;
        int type = 0;
        Utf8Check check = Utf8Check::Ascii;
        bool asked = false;
        bool sameAsLast = false; // the text is the one read last in this column
    };
    struct LastRead;

    SteppingRecordset(SqliteSession &session, const std::shared_ptr<const ResultColumns> &columns);

    // Reads `stmt` from its first row on, as a recordset made afresh would.
    void reopen(sqlite3_stmt *stmt, const std::shared_ptr<const ResultColumns> &columns);
    // Nobody holds it any more: into its slot's keeping, or deleted.
    void retire() noexcept;

    void requireOpen() const;
    // Raises the failure of a move, or of the snapshot the statement reads in; every call makes
    // this check, so the usual case (neither) is decided here.
    void raiseIfFailed() const
    {
        if (m_failure || (m_stmt && *m_sessionFailures != m_failuresSeen))
            raiseFailure();
    }
    void raiseFailure() const;
    // The current row's watched cells read and checked; false, with the error kept, when one of
    // them is no valid UTF-8.
    bool takeRow();
    void readCell(Cell &cell, int column) const;
    // Steps onto the next row; the failure is kept and raised.
    void stepOn();
    void letGo() noexcept;
    // Reads the current row and all after it into memory and lets go of the statement; a row
    // that fails is kept as the failure of the move onto it. Never raises.
    void materialise() noexcept;
    // The first column asked for so far (those a row is checked in as it is taken) whose text in
    // the current row is no valid UTF-8, or -1.
    int firstInvalidAsked() const;
    platform::Variant cellValue(int position) const;

    SqliteSession *m_session;
    sqlite3_stmt *m_stmt = nullptr; // the session's; null once let go of
    LiveRows *m_slot = nullptr;     // the slot that handed it out last; null once another was
    std::uint32_t m_holders = 0;
    const std::uint64_t *m_sessionFailures;  // the session's count of failed calls on the handle
    std::uint64_t m_failuresSeen = 0; // that count when the snapshot was last seen there
    std::shared_ptr<const ResultColumns> m_columns;
    int m_columnCount;
    bool m_open = true;
    bool m_atEnd = false;
    std::size_t m_row = 0;
    std::optional<platform::Error> m_failure;       // a move that failed: raised by every later call
    mutable QVarLengthArray<Cell, 4> m_cells;       // per column (a lookup's few need no allocation)
    QVarLengthArray<int, 16> m_watchedColumns;      // the columns asked for, as of the last move, in order
    bool m_watchAll = true;                         // every column is watched (the first row)
    mutable bool m_askedChanged = false;            // a column was asked for the first time
    mutable std::unique_ptr<LastRead[]> m_lastRead; // per column, made on the first text read after row 0
    // After materialise(): the rows from the cursor on, and the failure of the move past them.
    platform::ComPtr<BufferedRecordset> m_rest;
    std::optional<platform::Error> m_restFailure;
};

} // namespace quarn::data
