// Running a module's statements on SQLite and handing back their rows.
#include "sqlitedatabase.h"

#include <quarn/platform/error.h>

#include <sqlite3.h>

#include <vector>

namespace {

const QString Source = QStringLiteral("SqliteConnection");
// The value lies above the int32_t range, so the cast turns it into the negative number with the
// same bits.
constexpr std::int32_t DatabaseError = std::int32_t(0x80004005u);

// The rows of one statement, read forward.
class Rows final : public platform::Object<platform::IRecordset>
{
public:
    // Column names in result order: names[i] belongs to element i of each row. execute() fills
    // these public members before it hands the object out.
    QStringList names;
    std::vector<std::vector<platform::Variant>> rows;
    bool open = true;

    // m_row runs from 0 to rows.size(), and the latter means past the end; a result without rows
    // therefore starts at its end.
    bool eof() const override { return m_row >= rows.size(); }
    void moveFirst() override { m_row = 0; }
    void moveNext() override
    {
        // Stepping off the last row is allowed, stepping on from there raises: with two rows m_row
        // goes 0, 1, 2 and the third call fails.
        if (eof())
            platform::raise(platform::errc::NoCurrentRecord, Source);
        ++m_row;
    }
    int fieldCount() const override { return int(names.size()); }
    platform::Variant field(const QString &name) const override
    {
        // The first match wins when names repeat or differ only in case; a later column of that
        // name is reached by position.
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(name, Qt::CaseInsensitive) == 0)
                return field(i);
        platform::raise(platform::errc::ItemNotFound, Source, QStringLiteral("no column %1").arg(name));
    }
    platform::Variant field(int position) const override
    {
        if (eof())
            platform::raise(platform::errc::NoCurrentRecord, Source);
        if (position < 0 || position >= fieldCount())
            platform::raise(platform::errc::ItemNotFound, Source);
        return rows[m_row][size_t(position)];
    }
    std::int32_t state() const override { return open ? Open : Closed; }
    void close() override { open = false; }

private:
    size_t m_row = 0;
};

platform::Variant value(sqlite3_stmt *statement, int column)
{
    // The type is that of the stored value, not of the column's declaration, so one column may
    // give different Variant types from row to row.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return platform::Variant::null();
    case SQLITE_INTEGER:
        return platform::Variant(std::int64_t(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return platform::Variant(sqlite3_column_double(statement, column));
    default:
        return platform::Variant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                                   sqlite3_column_bytes(statement, column)));
    }
}

} // namespace

SqliteConnection::SqliteConnection(const QString &file)
{
    if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. The message is copied before
        // the handle closes, and closing happens here because a constructor that throws gets no
        // destructor call.
        const QString why = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_close(m_db);
        platform::raise(platform::errc::CannotCreateObject, Source, QStringLiteral("%1: %2").arg(file, why));
    }
    sqlite3_busy_timeout(m_db, 5000);
}

SqliteConnection::~SqliteConnection() { sqlite3_close(m_db); }

platform::ComPtr<platform::IRecordset> SqliteConnection::execute(const QString &sql, int)
{
    sqlite3_stmt *statement = nullptr;
    // Kept in a local because rest points into these bytes after the prepare.
    const QByteArray text = sql.toUtf8();
    const char *rest = nullptr;
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &statement, &rest) != SQLITE_OK)
        platform::raise(DatabaseError, Source, QString::fromUtf8(sqlite3_errmsg(m_db)));
    // One statement per call: text after it is refused, never run.
    if (!QByteArray(rest).trimmed().isEmpty()) {
        // Nothing has run yet at this point. "select 1; " passes, as only blanks remain, while
        // "select 1; -- x" is refused like a second statement would be.
        sqlite3_finalize(statement);
        platform::raise(DatabaseError, Source, QStringLiteral("more than one statement"));
    }
    auto rows = platform::makeObject<Rows>();
    for (int i = 0; i < sqlite3_column_count(statement); ++i)
        rows->names.append(QString::fromUtf8(sqlite3_column_name(statement, i)));
    int step;
    // This loop also runs statements that return no rows: their first step does the work and gives
    // SQLITE_DONE.
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        auto &row = rows->rows.emplace_back();
        for (int i = 0; i < rows->fieldCount(); ++i)
            row.push_back(value(statement, i));
    }
    // Copied before finalizing, since later calls on the connection may replace the message. A
    // failure midway raises below and drops the rows read so far.
    const QString why = QString::fromUtf8(sqlite3_errmsg(m_db));
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE)
        platform::raise(DatabaseError, Source, why);
    rows->open = rows->fieldCount() > 0; // a statement without columns gives a closed recordset
    return rows;
}
