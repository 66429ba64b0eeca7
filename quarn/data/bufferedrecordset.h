#pragma once

#include "platform/recordset.h"

#include <QStringList>

#include <vector>

namespace quarn::data {

// A recordset that holds every row of its result in memory, so that it stays complete however
// many further statements run on the connection while it is read.
class BufferedRecordset : public platform::Object<platform::IRecordset>
{
public:
    // A closed recordset: what a statement that returns no rows hands back.
    static platform::ComPtr<BufferedRecordset> closed();
    // An open recordset over `columns`; fill it with appendRow() or cells() before reading.
    static platform::ComPtr<BufferedRecordset> open(QStringList columns);

    // The cells of all rows, row by row; appending a multiple of the column count adds rows.
    std::vector<platform::Variant> &cells() { return m_cells; }
    void reserveRows(std::size_t rows) { m_cells.reserve(rows * m_columns.size()); }

    bool eof() const override;
    void moveFirst() override;
    void moveNext() override;
    int fieldCount() const override;
    platform::Variant field(const QString &name) const override;
    platform::Variant field(int position) const override;
    std::int32_t state() const override;
    void close() override;

    const QStringList &columnNames() const { return m_columns; }
    std::size_t rowCount() const { return m_columns.isEmpty() ? 0 : m_cells.size() / m_columns.size(); }

private:
    BufferedRecordset(bool open, QStringList columns);

    void requireOpen() const;
    const platform::Variant &cell(int position) const;
    int positionOf(QStringView name) const;

    bool m_open;
    QStringList m_columns;
    std::vector<platform::Variant> m_cells;
    std::size_t m_row = 0;
};

} // namespace quarn::data
