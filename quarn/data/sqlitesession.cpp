// Running statements on SQLite: opening, busy waits, columns by declared type, the statement
// cache, journalled changes and the read snapshot.
#include "sqlitesession.h"

#include "bufferedrecordset.h"
#include "endofturn.h"
#include "errorcodes.h"
#include "failuretexts.h"
#include "openerror.h"
#include "statementshape.h"
#include "utf8check.h"

#include "platform/error.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace quarn::data {

namespace {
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

// `text` as UTF-8 into `out`, reusing its storage for 7-bit text (the usual case).
void writeUtf8(QByteArray &out, QStringView text)
{
    const auto *chars = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (chars[i] >= 0x80) {
            out = text.toUtf8();
            return;
        }
    out.resize(text.size());
    char *bytes = out.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = char(chars[i]);
}

// Copies the current row's cell into the recordset as the engine holds it.
// The value is read through the column's sqlite3_value, which the column functions would look up
// again for each call; that is safe here because one thread alone uses the handle.
void appendCell(BufferedRecordset &rows, sqlite3_stmt *stmt, int column, bool dateTime, const QString &source)
{
    sqlite3_value *value = sqlite3_column_value(stmt, column);
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: rows.appendInteger(sqlite3_value_int64(value)); return;
    case SQLITE_FLOAT: rows.appendReal(sqlite3_value_double(value)); return;
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_value_blob(value));
        rows.appendBinary(data, sqlite3_value_bytes(value));
        return;
    }
    case SQLITE_NULL: rows.appendNull(); return;
    default: break;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    const int size = sqlite3_value_bytes(value);
    if (!(dateTime ? rows.appendDateTimeText(text, size) : rows.appendText(text, size)))
        raiseInvalidUtf8(sqlite3_column_name(stmt, column), source);
}

// SQLite names a result column without an alias by the text of its expression as written
// ("count(i = 7)"). A shape's text has "?" where each lifted literal stood, so a name that takes
// in a literal would read "count(i = ?)", and a caller asking for the column by the name of the
// text it ran would not find it. Such a statement runs as written. A name with "?" for another
// reason (a quoted text in the expression, an odd column name) runs as written too, which costs
// only speed.
bool namedByPlaceholder(sqlite3_stmt *stmt)
{
    for (int c = 0; c < sqlite3_column_count(stmt); ++c)
        if (const char *name = sqlite3_column_name(stmt, c); name && std::strchr(name, '?'))
            return true;
    return false;
}

// The library's process-wide settings, which it takes only before its first use. Nothing here
// reads its memory statistics; keeping them costs a global lock on every allocation.
void configureLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); }); // refused once in use: harmless
}
} // namespace

SqliteSession::SqliteSession(const QString &path, const ConnectionOptions &options, QString source,
                             std::shared_ptr<StatementCanceller> canceller)
    : m_source(std::move(source))
    , m_options(options)
    , m_canceller(std::move(canceller))
{
    configureLibrary();
    // One handle per session, used only on the thread that owns the connection.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX;
    const int opened = sqlite3_open_v2(path.toUtf8().constData(), &m_handle, flags, nullptr);
    if (opened != SQLITE_OK) {
        // sqlite3_errmsg() answers "out of memory" for a handle it could not even allocate.
        const QString text = QString::fromUtf8(sqlite3_errmsg(m_handle));
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
        raiseOpenError(opened, text, m_source, QStringLiteral("could not open the database"));
    }
    applySessionSettings();
    m_canceller->setSqlite(this, m_handle);
}

SqliteSession::~SqliteSession()
{
    endReadSnapshot();
    m_cache.clear();
    m_endOfTurn.reset();
    m_canceller->clear(this); // no other thread reaches the handle from here on
    // Every statement is finalized by its owner; close_v2 would still wait for a stray one.
    sqlite3_close_v2(m_handle);
}

void SqliteSession::applySessionSettings()
{
    sqlite3_busy_handler(m_handle, &SqliteSession::onBusy, this);
    // Errors carry their extended code; fail() reports the primary one.
    sqlite3_extended_result_codes(m_handle, 1);
}

// The library's default page cache (2 MB) is smaller than a lock table of ten thousand rows:
// each refresh read some 1,500 pages from the file again, and at a hundred thousand rows the
// listing's sort (its memory follows the cache size) went out to temporary files. The cache
// fills only as pages are read. The setting needs the schema, so it waits for the first
// statement that has read it: at the opening it would read the file and could wait on another
// host's lock. Failing here costs speed only.
const char *SqliteSession::pageCacheSetting() { return "pragma cache_size=-32768"; } // KiB

void SqliteSession::sizePageCache()
{
    m_cacheSized = true;
    if (sqlite3_exec(m_handle, pageCacheSetting(), nullptr, nullptr, nullptr) != SQLITE_OK)
        ++m_engineFailures;
}

int SqliteSession::onBusy(void *session, int count)
{
    auto *self = static_cast<SqliteSession *>(session);
    if (count == 0)
        self->m_busySince.start();
    if (!self->m_waited) {
        self->m_waited = true;
        self->m_waitStarted = self->m_busySince;
    }
    if (self->m_canceller->requests() != self->m_cancelMark)
        return 0;
    const qint64 left = self->m_options.busyTimeoutMs - self->m_busySince.elapsed();
    if (left <= 0)
        return 0;
    static constexpr int kSteps[] = {1, 2, 5, 10, 20};
    const int step = count < int(std::size(kSteps)) ? kSteps[count] : 25;
    sqlite3_sleep(int(std::min<qint64>(step, left)));
    return 1;
}

void SqliteSession::begin()
{
    // No clock is read here: a statement that waits for nobody (nearly all) needs none.
    m_waited = false;
    m_cancelMark = m_canceller->requests();
}

void SqliteSession::fail(int resultCode) const
{
    throw failure(resultCode);
}

platform::Error SqliteSession::failure(int resultCode) const
{
    ++m_engineFailures;
    const int number = resultCode & 0xff; // the primary code: 5 busy, 8 read-only, 26 not a database...
    QString text = QString::fromUtf8(sqlite3_errmsg(m_handle));
    if (text.isEmpty())
        text = QString::fromUtf8(sqlite3_errstr(resultCode));
    const bool cancelled = m_canceller->requests() != m_cancelMark;
    if (number == SQLITE_INTERRUPT || (number == SQLITE_BUSY && cancelled))
        return platform::Error(errc::StatementCancelled, m_source, failuretext::cancelledForExit(text));
    if (number == SQLITE_BUSY)
        return platform::Error(errc::DatabaseBusy, m_source,
                               failuretext::lockWait(m_waited ? double(m_waitStarted.elapsed()) / 1000.0 : 0.0, text));
    return platform::Error(number ? number : errc::DatabaseError, m_source, text);
}

platform::Error SqliteSession::cutShort() const
{
    return platform::Error(errc::DatabaseError, m_source,
                           QStringLiteral("the rows could not be read to the end because another statement on the "
                                          "connection failed; run the statement again"));
}

void SqliteSession::readFailed()
{
    // Some failures make the engine end the transaction itself: the snapshot is over then.
    if (m_snapshotOpen && sqlite3_get_autocommit(m_handle))
        endReadSnapshot();
}

bool SqliteSession::mayStep() const
{
    return m_snapshotOpen && (m_engineFailures == m_failuresBeforeSnapshot || !sqlite3_get_autocommit(m_handle));
}

void SqliteSession::materialiseLiveRows()
{
    m_cache.forEach([](Cached &entry) { entry.live.detach(); });
}

void SqliteSession::Finalizer::operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }

SqliteSession::Statement SqliteSession::prepareOne(const QString &sql)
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
    return stmt;
}

void SqliteSession::bind(sqlite3_stmt *stmt, const platform::VariantList &values, BoundTexts &texts)
{
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != values.size())
        platform::raise(errc::WrongArgumentCount, m_source,
                        QStringLiteral("the statement has %1 placeholders but %2 values were given")
                            .arg(expected)
                            .arg(values.size()));
    // One buffer per placeholder, kept from the statement's last run: a buffer is rewritten only
    // right before its placeholder gets its new value, so the engine never reads a stale one.
    texts.resize(std::size_t(expected));
    for (int i = 0; i < expected; ++i) {
        const platform::Variant &v = values[i];
        const int at = i + 1;
        int rc = SQLITE_OK;
        switch (v.type()) {
        case platform::Variant::Type::Empty:
        case platform::Variant::Type::Null: rc = sqlite3_bind_null(stmt, at); break;
        case platform::Variant::Type::Integer: rc = sqlite3_bind_int64(stmt, at, v.integer()); break;
        case platform::Variant::Type::Double: rc = sqlite3_bind_double(stmt, at, v.real()); break;
        case platform::Variant::Type::Boolean: rc = sqlite3_bind_int(stmt, at, v.boolean() ? 1 : 0); break;
        case platform::Variant::Type::Binary:
            rc = sqlite3_bind_blob64(stmt, at, v.binary().constData(), sqlite3_uint64(v.binary().size()), SQLITE_TRANSIENT);
            break;
        case platform::Variant::Type::Text:
        case platform::Variant::Type::DateTime: {
            QByteArray &text = texts[std::size_t(i)];
            writeUtf8(text, v.toText());
            rc = sqlite3_bind_text64(stmt, at, text.constData(), sqlite3_uint64(text.size()), SQLITE_STATIC, SQLITE_UTF8);
            break;
        }
        case platform::Variant::Type::Object:
            platform::raise(errc::BadArguments, m_source, QStringLiteral("value %1 is an object, which cannot be stored").arg(at));
        }
        if (rc != SQLITE_OK)
            fail(rc);
    }
}

std::shared_ptr<const SqliteSession::Columns> SqliteSession::columnsOf(sqlite3_stmt *stmt, bool shared) const
{
    const int columns = sqlite3_column_count(stmt);
    QStringList names;
    names.reserve(columns);
    auto made = std::make_shared<Columns>();
    Columns &out = *made;
    out.isDateTime.assign(std::size_t(columns), 0);
    for (int c = 0; c < columns; ++c) {
        names.append(QString::fromUtf8(sqlite3_column_name(stmt, c)));
        out.isDateTime[std::size_t(c)] = isDateTimeDeclaration(sqlite3_column_decltype(stmt, c));
    }
    out.names = std::make_shared<const ColumnNames>(std::move(names), shared);
    return made;
}

StatementResult SqliteSession::step(sqlite3_stmt *stmt, Cached *cached)
{
    // sqlite3_changes() keeps the count of the last insert, update or delete: a statement of
    // another kind would report that one's rows. A cached statement only reads.
    const auto totalBefore = cached ? 0 : sqlite3_total_changes64(m_handle);
    StatementResult result;
    // The columns are read after the first step: a statement that SQLite had to prepare again
    // (the schema changed) has its new ones only then.
    int rc = sqlite3_step(stmt);
    const int columns = sqlite3_column_count(stmt);
    if (columns == 0) {
        while (rc == SQLITE_ROW)
            rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE)
            fail(rc);
        result.rows = BufferedRecordset::closed();
    } else {
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(rc);
        std::shared_ptr<const Columns> own;
        const Columns *known = nullptr;
        if (cached) {
            const int reprepares = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
            if (reprepares != cached->reprepares) {
                cached->columns = columnsOf(stmt, true);
                cached->reprepares = reprepares;
                m_schemaChanged = true;
            }
            if (rc == SQLITE_ROW && mayStep()) {
                // Read as the caller moves; the first row's failure fails the statement.
                result.rows = SteppingRecordset::open(*this, stmt, cached->columns, cached->live);
                if (!m_cacheSized)
                    sizePageCache();
                return result;
            }
            known = cached->columns.get();
        } else {
            own = columnsOf(stmt, false);
            known = own.get();
        }
        const std::vector<char> &isDateTime = known->isDateTime;

        auto recordset = BufferedRecordset::open(known->names);
        for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt))
            for (int c = 0; c < columns; ++c)
                appendCell(*recordset, stmt, c, isDateTime[std::size_t(c)], m_source);
        if (rc != SQLITE_DONE)
            fail(rc);
        result.rows = recordset;
    }
    if (!cached && sqlite3_total_changes64(m_handle) != totalBefore)
        result.rowsChanged = sqlite3_changes64(m_handle);
    if (!m_cacheSized)
        sizePageCache();
    return result;
}

StatementResult SqliteSession::run(const QString &sql, const platform::VariantList &values)
{
    endReadSnapshot();
    m_wal.reset(); // the statement may change the journal mode
    begin();
    BoundTexts texts;
    const Statement stmt = prepareOne(sql);
    bind(stmt.get(), values, texts);
    return step(stmt.get());
}

void SqliteSession::control(const char *sql)
{
    const int rc = sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
}

StatementResult SqliteSession::runJournalled(const QString &sql, const JournalContext &context)
{
    endReadSnapshot();
    m_wal.reset();
    begin();
    const Statement stmt = prepareOne(sql);
    // Known once prepared: reads (and transaction control) run as they are.
    if (sqlite3_stmt_readonly(stmt.get()))
        return step(stmt.get());

    // Inside a transaction the caller opened, the entry joins it through a savepoint, and both
    // are kept or dropped with it. Otherwise the write lock is taken up front, so that another
    // host's write makes this one wait (busy timeout) instead of failing half-way.
    const bool nested = !sqlite3_get_autocommit(m_handle);
    control(nested ? "savepoint quarn_journal" : "begin immediate");
    const auto runOwn = [&](const char *text, const platform::VariantList &values) {
        BoundTexts texts;
        const Statement own = prepareOne(QString::fromLatin1(text));
        bind(own.get(), values, texts);
        return step(own.get());
    };
    try {
        // The locks the statement removes are recorded by a trigger and tied to the entry here.
        const std::int64_t locksBefore = runOwn(journal::lastLockStatement(), {}).rows->field(0).toInt64();
        StatementResult result = step(stmt.get());
        runOwn(journal::insertStatement(), journal::entryValues(context, sql, result.rowsChanged));
        runOwn(journal::attachStatement(), {std::int64_t(sqlite3_last_insert_rowid(m_handle)), locksBefore});
        control(nested ? "release quarn_journal" : "commit");
        return result;
    } catch (...) {
        sqlite3_reset(stmt.get());
        if (nested)
            sqlite3_exec(m_handle, "rollback to quarn_journal; release quarn_journal", nullptr, nullptr, nullptr);
        else if (!sqlite3_get_autocommit(m_handle)) // some failures end the transaction themselves
            sqlite3_exec(m_handle, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<StatementResult> SqliteSession::runShaped(const StatementShape &shape)
{
    if (!m_options.cacheStatements)
        return std::nullopt;
    begin();
    Cached *entry = m_cache.find(shape.key);
    if (!entry) {
        Cached fresh;
        try {
            fresh.stmt = prepareOne(shape.text);
        } catch (const platform::Error &) {
            return std::nullopt; // the text as written fails with its own message
        }
        sqlite3_stmt *stmt = fresh.stmt.get();
        fresh.reads = sqlite3_stmt_readonly(stmt) && sqlite3_column_count(stmt) > 0
            && sqlite3_bind_parameter_count(stmt) == shape.values.size() && !namedByPlaceholder(stmt);
        fresh.columns = columnsOf(stmt, true);
        fresh.reprepares = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
        entry = &m_cache.add(shape.key, std::move(fresh));
    }
    if (!entry->reads)
        return std::nullopt;
    entry->live.detach(); // a recordset still reading through the statement takes its rows first

    const bool begun = beginReadSnapshot();
    sqlite3_stmt *stmt = entry->stmt.get();
    try {
        bind(stmt, shape.values, entry->texts);
        StatementResult result = step(stmt, entry);
        if (!entry->live.stepping())
            sqlite3_reset(stmt); // lets go of the read lock when no snapshot holds it
        if (std::exchange(m_schemaChanged, false))
            m_cache.clear(); // the other statements were made for the schema as it was
        return result;
    } catch (...) {
        sqlite3_reset(stmt);
        m_cache.remove(shape.key); // prepared afresh next time
        if (begun)
            endReadSnapshot();
        else
            readFailed();
        throw;
    }
}

bool SqliteSession::walMode()
{
    if (!m_wal) {
        sqlite3_stmt *raw = nullptr;
        bool wal = false;
        if (sqlite3_prepare_v2(m_handle, "pragma journal_mode", -1, &raw, nullptr) == SQLITE_OK) {
            const Statement stmt(raw);
            if (sqlite3_step(raw) == SQLITE_ROW)
                wal = qstricmp(reinterpret_cast<const char *>(sqlite3_column_text(raw, 0)), "wal") == 0;
        }
        m_wal = wal;
    }
    return *m_wal;
}

// In WAL mode a reader holds up no writer, and all reads of the turn see one state of the file.
// In the other modes a reader's lock would keep other hosts' writers waiting: every statement
// then reads on its own.
bool SqliteSession::beginReadSnapshot()
{
    if (!m_options.shareReadSnapshotPerTurn || m_snapshotOpen || !sqlite3_get_autocommit(m_handle) || !walMode())
        return false;
    if (!m_endOfTurn)
        m_endOfTurn = std::make_unique<EndOfTurn>([this] { endReadSnapshot(); });
    if (!m_endOfTurn->arm())
        return false; // no event loop here to end it
    if (sqlite3_exec(m_handle, "begin", nullptr, nullptr, nullptr) != SQLITE_OK) {
        m_endOfTurn->disarm();
        return false;
    }
    m_snapshotOpen = true;
    m_failuresBeforeSnapshot = m_engineFailures;
    return true;
}

void SqliteSession::endReadSnapshot()
{
    if (!m_snapshotOpen)
        return;
    // What is still being read is read to its end in this same snapshot first.
    materialiseLiveRows();
    m_snapshotOpen = false;
    if (m_endOfTurn)
        m_endOfTurn->disarm();
    // Only reads ran inside it: there is nothing to keep, and nothing can be lost.
    if (!sqlite3_get_autocommit(m_handle) && sqlite3_exec(m_handle, "commit", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(m_handle, "rollback", nullptr, nullptr, nullptr);
}

StatementCacheCounts SqliteSession::statementCacheCounts() const
{
    return {m_cache.hits(), m_cache.prepared(), m_cache.size()};
}

} // namespace quarn::data
