#include "sqlitesession.h"

#include "bufferedrecordset.h"
#include "celltext.h"
#include "dataerrors.h"

#include "platform/error.h"

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace quarn::data {

using platform::Variant;

namespace {
struct Finalizer
{
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

// Only a column declared as a date or time holds date-times; any other text stays text, even
// when it reads like a date (a workstation may be called "2024-01-01 10:00").
bool isDateTimeDeclaration(const char *declared)
{
    return declared
        && (qstrnicmp(declared, "DATE", 4) == 0 || qstrnicmp(declared, "TIMESTAMP", 9) == 0);
}

bool isBlank(const char *from, const char *to)
{
    for (; from < to; ++from)
        if (*from != ' ' && *from != '\t' && *from != '\n' && *from != '\r' && *from != '\f' && *from != '\v')
            return false;
    return true;
}

Variant textValue(sqlite3_stmt *stmt, int column, bool dateTime, const QString &source, const Variant *above)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    const QString *aboveText = above && above->type() == Variant::Type::Text ? &above->text() : nullptr;
    QString value = exactUtf8Text(text, sqlite3_column_bytes(stmt, column), sqlite3_column_name(stmt, column), source,
                                  aboveText);
    if (dateTime)
        if (const auto parsed = platform::DateTime::parse(value))
            return *parsed;
    return value;
}

// `above`: the same column's value in the previous row, or null for the first row.
Variant cellValue(sqlite3_stmt *stmt, int column, bool dateTime, const QString &source, const Variant *above)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return std::int64_t(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, column);
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, column));
        return QByteArray(data, sqlite3_column_bytes(stmt, column));
    }
    case SQLITE_NULL: return Variant::null();
    default: return textValue(stmt, column, dateTime, source, above);
    }
}
} // namespace

SqliteSession::SqliteSession(sqlite3 *handle, QString source)
    : m_handle(handle)
    , m_source(std::move(source))
{
}

void SqliteSession::fail(int resultCode) const
{
    const int number = resultCode & 0xff; // the primary code: 5 busy, 8 read-only, 26 not a database...
    QString text = QString::fromUtf8(sqlite3_errmsg(m_handle));
    if (text.isEmpty())
        text = QString::fromUtf8(sqlite3_errstr(resultCode));
    platform::raise(number ? number : errc::DatabaseError, m_source, text);
}

platform::ComPtr<platform::IRecordset> SqliteSession::run(const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    const char *const end = utf8.constData() + utf8.size();
    sqlite3_stmt *raw = nullptr;
    const char *tail = nullptr;
    const int prepared = sqlite3_prepare_v2(m_handle, utf8.constData(), int(utf8.size()), &raw, &tail);
    Statement stmt(raw);
    if (prepared != SQLITE_OK)
        fail(prepared);
    if (!stmt)
        platform::raise(errc::CommandTextRefused, m_source, QStringLiteral("the statement text is empty"));

    // Whatever follows the first statement must be blanks or comments: a second statement is
    // refused before the first one has run.
    if (tail && !isBlank(tail, end)) {
        sqlite3_stmt *next = nullptr;
        const int rc = sqlite3_prepare_v2(m_handle, tail, int(end - tail), &next, nullptr);
        Statement nextStmt(next);
        if (rc != SQLITE_OK || nextStmt)
            platform::raise(errc::CommandTextRefused, m_source,
                            QStringLiteral("only one statement may run at a time, but the text goes on "
                                           "after the first statement"));
    }

    const int columns = sqlite3_column_count(stmt.get());
    if (columns == 0) {
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            fail(rc);
        return BufferedRecordset::closed();
    }

    QStringList names;
    names.reserve(columns);
    std::vector<char> isDateTime(std::size_t(columns), 0);
    for (int c = 0; c < columns; ++c) {
        names.append(QString::fromUtf8(sqlite3_column_name(stmt.get(), c)));
        isDateTime[c] = isDateTimeDeclaration(sqlite3_column_decltype(stmt.get(), c));
    }

    auto recordset = BufferedRecordset::open(std::move(names));
    auto &cells = recordset->cells();
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        for (int c = 0; c < columns; ++c) {
            const Variant *above = cells.size() >= std::size_t(columns) ? &cells[cells.size() - std::size_t(columns)] : nullptr;
            cells.push_back(cellValue(stmt.get(), c, isDateTime[c], m_source, above));
        }
    if (rc != SQLITE_DONE)
        fail(rc);
    return recordset;
}

} // namespace quarn::data
