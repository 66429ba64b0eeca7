// The recordset the host hands to modules: a whole result kept in memory in compact form, so
// that it stays readable while further statements run and costs little on large listings.
#pragma once

#include "platform/recordset.h"

#include <QByteArrayView>
#include <QStringList>
#include <QVarLengthArray>

#include <memory>
#include <utility>
#include <vector>

namespace quarn::data {

// The column names of a result, and where a name that callers ask for is found among them. Names
// match exactly first, then in any letter case (PostgreSQL reports unquoted names in lower case;
// callers write them as in the statement). A cached statement keeps one of these for all its
// results with `remember` set, so that each name a caller asks for is matched once, not once per
// row; the first few names asked for are remembered, each with its position or its absence.
class ColumnNames
{
public:
    explicit ColumnNames(QStringList names, bool remember = false)
        : m_names(std::move(names))
        , m_remember(remember)
    {
    }

    const QStringList &names() const { return m_names; }
    qsizetype size() const { return m_names.size(); }
    // The position of `name`, or -1 when no column has it.
    int positionOf(const QString &name) const;

private:
    int scan(QStringView name) const;

    QStringList m_names;
    bool m_remember;
    mutable std::vector<std::pair<QString, int>> m_asked;
};

// A recordset that holds every row of its result in memory, so that it stays complete however
// many further statements run on the connection while it is read.
//
// Cells are kept as the engine handed them over (a tag, then the number or the UTF-8 bytes), row
// after row in a few large blocks, and become Variants only when read: a listing of 100,000 rows
// of a wide table costs its bytes, not a Variant per cell, and columns nobody reads are never
// decoded. A text read is shared with the same column's text read just before when the two are
// equal, so a column of repeated names (a listing ordered by them) gives one string per run.
// The value of a text cell: a date-time where the column holds date-times and the text is one,
// else the text. `ascii`: the bytes are 7-bit.
platform::Variant textCellValue(const char *utf8, qsizetype size, bool ascii, bool dateTime);

// Raises "item not found" for a column name that no column has.
[[noreturn]] void raiseUnknownColumn(const QString &name);

class BufferedRecordset : public platform::Object<platform::IRecordset>
{
public:
    // A closed recordset: what a statement that returns no rows hands back.
    static platform::ComPtr<BufferedRecordset> closed();
    // An open recordset over `columns`; fill it with the append functions before reading.
    static platform::ComPtr<BufferedRecordset> open(QStringList columns);
    // The same over column names that other results share (those of a cached statement).
    static platform::ComPtr<BufferedRecordset> open(std::shared_ptr<const ColumnNames> columns);

    ~BufferedRecordset() override;

    // Filling: cell after cell, row after row; a row is complete with its last column's cell.
    // The bytes are copied. A date-time text reads as a date-time where it is one, else as text.
    // A text whose bytes are not valid UTF-8 is refused (false, nothing appended): decoding it
    // would put replacement characters in place of the bytes, and the shown text could then
    // equal another row's (a delete by that text would hit the wrong row).
    void appendNull();
    void appendInteger(std::int64_t value);
    void appendReal(double value);
    void appendBoolean(bool value);
    [[nodiscard]] bool appendText(const char *utf8, qsizetype size);
    [[nodiscard]] bool appendDateTimeText(const char *utf8, qsizetype size);
    void appendBinary(const char *data, qsizetype size);
    // A text that is no valid UTF-8, kept so that reading it raises what the statement would
    // have (the column's name and `source` in it): for rows taken over from a statement that was
    // being read when the text was met.
    void appendInvalidText(const QString &source);

    bool eof() const override;
    void moveFirst() override;
    void moveNext() override;
    int fieldCount() const override;
    platform::Variant field(const QString &name) const override;
    platform::Variant field(int position) const override;
    std::int32_t state() const override;
    void close() override;

    // Complete rows.
    std::size_t rowCount() const { return m_complete; }
    // The cursor's row (rowCount() at the end).
    std::size_t position() const { return m_row; }

    // One stored cell as it lies, read without a Variant and without moving the cursor: a whole
    // number, or a text's UTF-8 bytes (valid while the recordset is open). Date-times, reals,
    // flags and binary values are Other. Out of range, or closed: Other.
    struct StoredCell
    {
        enum class Kind : char { Null, Integer, Text, Other };
        Kind kind = Kind::Other;
        std::int64_t integer = 0;
        QByteArrayView utf8;
    };
    StoredCell storedCell(std::size_t row, int column) const;

private:
    struct LastRead;

    BufferedRecordset(bool open, std::shared_ptr<const ColumnNames> columns);

    void requireOpen() const;
    char *cellSpace(std::size_t bytes);
    void appendBytes(unsigned char tag, const char *data, qsizetype size);
    // The text with the first tag when it is 7-bit, the second when it is other valid UTF-8.
    bool appendUtf8(unsigned char asciiTag, unsigned char utf8Tag, const char *utf8, qsizetype size);
    void makeRoom(std::size_t bytes);
    void releaseStorage();
    platform::Variant decode(int position) const;

    bool m_open;
    std::shared_ptr<const ColumnNames> m_columns;
    std::size_t m_columnCount;
    std::size_t m_row = 0;

    // Storage: the first bytes inside the object (a lookup's single row needs no other block),
    // then blocks that never move, so that row starts stay valid.
    static constexpr std::size_t kInlineBytes = 96;
    char m_inline[kInlineBytes];
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_nextBlockBytes = 1024;
    char *m_write;
    char *m_end;
    QVarLengthArray<const char *, 1> m_rows; // where each row's cells begin
    std::size_t m_cellsInRow = 0;            // cells of the last row written so far
    std::size_t m_complete = 0;
    mutable std::unique_ptr<LastRead[]> m_lastRead; // per column, made on the first text read
    QString m_invalidTextSource;                    // see appendInvalidText()
};

} // namespace quarn::data
