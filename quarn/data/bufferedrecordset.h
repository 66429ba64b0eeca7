#pragma once

#include "platform/recordset.h"

#include <QStringList>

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
class BufferedRecordset : public platform::Object<platform::IRecordset>
{
public:
    // A closed recordset: what a statement that returns no rows hands back.
    static platform::ComPtr<BufferedRecordset> closed();
    // An open recordset over `columns`; fill it with appendRow() or cells() before reading.
    static platform::ComPtr<BufferedRecordset> open(QStringList columns);
    // The same over column names that other results share (those of a cached statement).
    static platform::ComPtr<BufferedRecordset> open(std::shared_ptr<const ColumnNames> columns);

    // The cells of all rows, row by row; appending a multiple of the column count adds rows.
    std::vector<platform::Variant> &cells() { return m_cells; }
    void reserveRows(std::size_t rows) { m_cells.reserve(rows * std::size_t(m_columns->size())); }

    bool eof() const override;
    void moveFirst() override;
    void moveNext() override;
    int fieldCount() const override;
    platform::Variant field(const QString &name) const override;
    platform::Variant field(int position) const override;
    std::int32_t state() const override;
    void close() override;

    const QStringList &columnNames() const { return m_columns->names(); }
    std::size_t rowCount() const
    {
        return m_columns->size() == 0 ? 0 : m_cells.size() / std::size_t(m_columns->size());
    }

private:
    BufferedRecordset(bool open, std::shared_ptr<const ColumnNames> columns);

    void requireOpen() const;
    const platform::Variant &cell(int position) const;

    bool m_open;
    std::shared_ptr<const ColumnNames> m_columns;
    std::vector<platform::Variant> m_cells;
    std::size_t m_row = 0;
};

} // namespace quarn::data
