// Reading a prepared statement's rows as the caller moves, and reading the rest into memory when
// the session needs the statement back.
#include "steppingrecordset.h"

#include "errorcodes.h"
#include "sqlitesession.h"
#include "utf8check.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace quarn::data {

using platform::Variant;

namespace {
const QString kSource = QStringLiteral("Recordset");
}

// The last text read from one column, which an equal text read next shares (a listing ordered by
// a column gives one string per run of equal names). Its value is kept only while the column's
// texts repeat: handing out a kept string counts a reference up and down again, which a column
// of different texts in every row (a workstation, a user) would pay for nothing.
struct SteppingRecordset::LastRead
{
    QByteArray bytes;
    int type = SQLITE_NULL;
    Utf8Check check = Utf8Check::Ascii; // what `bytes` are
    bool kept = false;    // whether `value` is the value of `bytes`
    bool repeated = false; // whether the read before found the text before it again
    Variant value;
};

LiveRows::LiveRows(LiveRows &&other) noexcept
    : m_rows(std::exchange(other.m_rows, nullptr))
    , m_spare(std::move(other.m_spare))
{
    if (m_rows)
        m_rows->m_slot = this;
}

LiveRows &LiveRows::operator=(LiveRows &&other) noexcept
{
    if (this != &other) {
        detach();
        unlink();
        m_rows = std::exchange(other.m_rows, nullptr);
        if (m_rows)
            m_rows->m_slot = this;
        m_spare = std::move(other.m_spare);
    }
    return *this;
}

LiveRows::~LiveRows()
{
    detach();
    unlink(); // whoever holds it keeps it, and deletes it with their last reference
}

bool LiveRows::stepping() const { return m_rows && m_rows->stepping(); }

void LiveRows::detach() noexcept
{
    if (m_rows)
        m_rows->materialise(); // lets go of the statement
}

void LiveRows::unlink() noexcept
{
    if (m_rows)
        m_rows->m_slot = nullptr;
    m_rows = nullptr;
}

platform::ComPtr<SteppingRecordset> SteppingRecordset::open(SqliteSession &session, sqlite3_stmt *stmt,
                                                            const std::shared_ptr<const ResultColumns> &columns,
                                                            LiveRows &slot)
{
    // The one handed out before reads the rest of its rows, and is no longer the slot's.
    slot.detach();
    slot.unlink();
    SteppingRecordset *made = slot.m_spare ? slot.m_spare.release() : new SteppingRecordset(session, columns);
    made->reopen(stmt, columns);
    made->m_slot = &slot;
    slot.m_rows = made;
    platform::ComPtr<SteppingRecordset> rows(made);
    if (!rows->takeRow()) {
        const platform::Error failure = *rows->m_failure;
        rows->letGo();
        throw failure;
    }
    return rows;
}

SteppingRecordset::SteppingRecordset(SqliteSession &session, const std::shared_ptr<const ResultColumns> &columns)
    : m_session(&session)
    , m_sessionFailures(&session.engineFailures())
    , m_columns(columns)
    , m_columnCount(int(columns->names->size()))
{
}

void SteppingRecordset::reopen(sqlite3_stmt *stmt, const std::shared_ptr<const ResultColumns> &columns)
{
    // Nothing of an earlier run is left: retire() let go of its rows, its failures and its texts.
    if (m_columns != columns) {
        m_columns = columns;
        m_columnCount = int(columns->names->size());
    }
    m_stmt = stmt;
    m_failuresSeen = *m_sessionFailures; // the statement has just stepped in the snapshot
    m_open = true;
    m_atEnd = false;
    m_row = 0;
    m_watchAll = true;
    m_askedChanged = false;
    m_cells.resize(m_columnCount);
    for (Cell &cell : m_cells)
        cell = Cell();
}

SteppingRecordset::~SteppingRecordset()
{
    letGo();
    if (m_slot)
        m_slot->m_rows = nullptr;
}

std::uint32_t SteppingRecordset::release()
{
    const std::uint32_t left = --m_holders;
    if (left == 0)
        retire();
    return left;
}

void SteppingRecordset::retire() noexcept
{
    letGo();
    LiveRows *slot = std::exchange(m_slot, nullptr);
    if (slot) {
        slot->m_rows = nullptr;
        if (!slot->m_spare) {
            m_failure.reset();
            m_rest.reset();
            m_restFailure.reset();
            m_lastRead.reset();
            slot->m_spare.reset(this);
            return;
        }
    }
    delete this;
}

void SteppingRecordset::letGo() noexcept
{
    if (!m_stmt)
        return;
    sqlite3_reset(m_stmt); // its failure, if any, has been reported already
    m_stmt = nullptr;
}

// The cell's value is read through the column's sqlite3_value, which each of the column
// functions would look up again; that is safe because one thread alone uses the handle.
void SteppingRecordset::readCell(Cell &cell, int column) const
{
    cell.value = sqlite3_column_value(m_stmt, column);
    cell.type = sqlite3_value_type(cell.value);
    if (cell.type == SQLITE_TEXT) {
        cell.text = reinterpret_cast<const char *>(sqlite3_value_text(cell.value));
        cell.bytes = sqlite3_value_bytes(cell.value);
    }
}

bool SteppingRecordset::takeRow()
{
    const bool all = m_watchAll;
    const int count = all ? m_columnCount : int(m_watchedColumns.size());
    for (int i = 0; i < count; ++i) {
        const int c = all ? i : m_watchedColumns[i];
        Cell &cell = m_cells[c];
        cell.row = m_row;
        cell.sameAsLast = false;
        readCell(cell, c);
        if (cell.type != SQLITE_TEXT)
            continue;
        // The same bytes as the text read last in this column were found valid then.
        if (m_lastRead) {
            const LastRead &last = m_lastRead[std::size_t(c)];
            cell.sameAsLast = last.type == SQLITE_TEXT && last.bytes.size() == cell.bytes
                && std::memcmp(last.bytes.constData(), cell.text, std::size_t(cell.bytes)) == 0;
            if (cell.sameAsLast)
                continue;
        }
        cell.check = checkUtf8(cell.text, cell.bytes);
        if (cell.check == Utf8Check::Invalid) {
            try {
                raiseInvalidUtf8(sqlite3_column_name(m_stmt, c), m_session->source());
            } catch (const platform::Error &e) {
                m_failure = e;
            }
            return false;
        }
    }
    return true;
}

void SteppingRecordset::stepOn()
{
    // From the second row on, a row is checked in the columns the caller reads, in the order of
    // the columns (the first that fails is the one named).
    if (std::exchange(m_watchAll, false) | std::exchange(m_askedChanged, false)) {
        m_watchedColumns.clear();
        for (int c = 0; c < m_columnCount; ++c)
            if (m_cells[c].asked)
                m_watchedColumns.append(c);
    }
    ++m_row;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        if (takeRow())
            return;
    } else if (rc == SQLITE_DONE) {
        m_atEnd = true;
        letGo();
        return;
    } else {
        m_failure = m_session->failure(rc);
    }
    letGo();
    m_session->readFailed();
    throw *m_failure;
}

void SteppingRecordset::requireOpen() const
{
    if (!m_open)
        platform::raise(platform::errc::ObjectClosed, kSource);
}

void SteppingRecordset::raiseFailure() const
{
    if (m_failure)
        throw *m_failure;
    // A failure of another statement that made the engine end the snapshot has left this
    // statement's row unreadable: it reports that, never a stale row. Without a failure on the
    // handle since the last look, the snapshot is there.
    if (m_stmt && *m_sessionFailures != m_failuresSeen) {
        auto *self = const_cast<SteppingRecordset *>(this);
        if (!sqlite3_get_autocommit(sqlite3_db_handle(m_stmt))) {
            self->m_failuresSeen = *m_sessionFailures;
            return;
        }
        self->m_failure = m_session->cutShort();
        self->letGo();
        throw *m_failure;
    }
}

bool SteppingRecordset::eof() const
{
    requireOpen();
    raiseIfFailed();
    if (m_rest) {
        if (m_rest->eof() && m_restFailure)
            throw *m_restFailure;
        return m_rest->eof();
    }
    return m_atEnd;
}

void SteppingRecordset::moveFirst()
{
    requireOpen();
    raiseIfFailed();
    if (m_row != 0)
        platform::raise(errc::CannotFetchBackwards, kSource,
                        QStringLiteral("the rows before the current one cannot be read again; run the statement again"));
    if (m_rest)
        m_rest->moveFirst();
}

void SteppingRecordset::moveNext()
{
    requireOpen();
    raiseIfFailed();
    if (m_rest) {
        m_rest->moveNext();
        ++m_row;
        if (m_rest->eof() && m_restFailure) {
            m_failure = m_restFailure;
            throw *m_failure;
        }
        return;
    }
    if (m_atEnd)
        platform::raise(platform::errc::NoCurrentRecord, kSource);
    stepOn();
}

int SteppingRecordset::fieldCount() const
{
    requireOpen();
    return m_columnCount;
}

Variant SteppingRecordset::cellValue(int position) const
{
    if (position < 0 || position >= m_columnCount)
        platform::raise(platform::errc::ItemNotFound, kSource);
    raiseIfFailed();
    if (m_rest)
        return m_rest->field(position);
    if (m_atEnd)
        platform::raise(platform::errc::NoCurrentRecord, kSource);
    const auto c = std::size_t(position);
    Cell &cell = m_cells[position];
    if (!cell.asked) {
        cell.asked = true;
        m_askedChanged = true;
    }
    if (cell.row != m_row) {
        cell.row = m_row;
        cell.sameAsLast = false;
        readCell(cell, position);
        if (cell.type == SQLITE_TEXT)
            cell.check = checkUtf8(cell.text, cell.bytes);
    }
    switch (cell.type) {
    case SQLITE_INTEGER: return std::int64_t(sqlite3_value_int64(cell.value));
    case SQLITE_FLOAT: return sqlite3_value_double(cell.value);
    case SQLITE_NULL: return Variant::null();
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_value_blob(cell.value));
        return QByteArray(data, sqlite3_value_bytes(cell.value));
    }
    default: break;
    }
    const bool dateTime = m_columns->isDateTime[c] != 0;
    LastRead *last = m_lastRead ? &m_lastRead[c] : nullptr;
    // The text read last in this column again: valid then, and the same value.
    if (last
        && (cell.sameAsLast
            || (last->type == SQLITE_TEXT && last->bytes.size() == cell.bytes
                && std::memcmp(last->bytes.constData(), cell.text, std::size_t(cell.bytes)) == 0))) {
        last->repeated = true;
        if (!last->kept) {
            last->value = textCellValue(cell.text, cell.bytes, last->check == Utf8Check::Ascii, dateTime);
            last->kept = true;
        }
        return last->value;
    }
    // Any other text was checked as it was read, here or as its row was taken.
    if (cell.check == Utf8Check::Invalid)
        raiseInvalidUtf8(sqlite3_column_name(m_stmt, position), m_session->source());
    const bool ascii = cell.check == Utf8Check::Ascii;
    if (!last) {
        if (m_row == 0)
            return textCellValue(cell.text, cell.bytes, ascii, dateTime); // nothing before to share with
        m_lastRead = std::make_unique<LastRead[]>(std::size_t(m_columnCount));
        last = &m_lastRead[c];
    }
    last->bytes.resize(cell.bytes);
    std::memcpy(last->bytes.data(), cell.text, std::size_t(cell.bytes));
    last->type = SQLITE_TEXT;
    last->check = cell.check;
    if (std::exchange(last->repeated, false)) { // a column of runs: the new text's run begins
        last->value = textCellValue(cell.text, cell.bytes, ascii, dateTime);
        last->kept = true;
        return last->value;
    }
    if (last->kept) {
        last->kept = false;
        last->value = Variant();
    }
    return textCellValue(cell.text, cell.bytes, ascii, dateTime);
}

Variant SteppingRecordset::field(const QString &name) const
{
    requireOpen();
    const int position = m_columns->names->positionOf(name);
    if (position < 0)
        raiseUnknownColumn(name);
    return cellValue(position);
}

Variant SteppingRecordset::field(int position) const
{
    requireOpen();
    return cellValue(position);
}

std::int32_t SteppingRecordset::state() const
{
    return m_open ? Open : Closed;
}

void SteppingRecordset::close()
{
    requireOpen();
    m_open = false;
    letGo();
    m_rest.reset();
    m_lastRead.reset();
}

namespace {
// Copies the statement's current row into `rows`. A text that is no valid UTF-8 is kept as such
// and fails where it is read.
void appendRow(BufferedRecordset &rows, sqlite3_stmt *stmt, int columns, const std::vector<char> &isDateTime,
               const QString &source)
{
    for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER: rows.appendInteger(sqlite3_column_int64(stmt, c)); continue;
        case SQLITE_FLOAT: rows.appendReal(sqlite3_column_double(stmt, c)); continue;
        case SQLITE_NULL: rows.appendNull(); continue;
        case SQLITE_BLOB:
            rows.appendBinary(static_cast<const char *>(sqlite3_column_blob(stmt, c)), sqlite3_column_bytes(stmt, c));
            continue;
        default: break;
        }
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
        const int size = sqlite3_column_bytes(stmt, c);
        const bool ok = isDateTime[std::size_t(c)] ? rows.appendDateTimeText(text, size) : rows.appendText(text, size);
        if (!ok)
            rows.appendInvalidText(source);
    }
}
} // namespace

int SteppingRecordset::firstInvalidAsked() const
{
    for (int c = 0; c < m_columnCount; ++c)
        if (m_cells[c].asked && sqlite3_column_type(m_stmt, c) == SQLITE_TEXT
            && checkUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c)), sqlite3_column_bytes(m_stmt, c))
                == Utf8Check::Invalid)
            return c;
    return -1;
}

void SteppingRecordset::materialise() noexcept
{
    if (!m_stmt)
        return;
    try {
        if (sqlite3_get_autocommit(sqlite3_db_handle(m_stmt))) {
            // The snapshot is gone already (see raiseIfFailed()): the row cannot be read.
            m_failure = m_session->cutShort();
            letGo();
            return;
        }
        auto rest = BufferedRecordset::open(m_columns->names);
        if (!m_atEnd) {
            const QString &source = m_session->source();
            appendRow(*rest, m_stmt, m_columnCount, m_columns->isDateTime, source);
            for (;;) {
                // As a move would: the columns read so far are checked as the row is taken.
                const int rc = sqlite3_step(m_stmt);
                if (rc == SQLITE_DONE)
                    break;
                if (rc != SQLITE_ROW) {
                    m_restFailure = m_session->failure(rc);
                    break;
                }
                const int invalid = firstInvalidAsked();
                if (invalid >= 0) {
                    try {
                        raiseInvalidUtf8(sqlite3_column_name(m_stmt, invalid), source);
                    } catch (const platform::Error &e) {
                        m_restFailure = e;
                    }
                    break;
                }
                appendRow(*rest, m_stmt, m_columnCount, m_columns->isDateTime, source);
            }
        }
        m_rest = std::move(rest);
    } catch (...) {
        m_failure = platform::currentError(m_session->source()); // the row is lost with it
    }
    m_lastRead.reset();
    letGo();
}

} // namespace quarn::data
