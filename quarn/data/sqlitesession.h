// The SQLite engine session on libsqlite3: one handle on the file, prepared statements by
// shape, the turn's read snapshot and the page cache.
#pragma once

#include "bufferedrecordset.h"
#include "connectionoptions.h"
#include "enginesession.h"
#include "statementcache.h"
#include "statementcanceller.h"
#include "steppingrecordset.h"

#include <QElapsedTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quarn::data {

class EndOfTurn;

// Runs statements on a sqlite3 handle of its own, opened on the file and closed with the session.
// The rows are read straight from the engine, with each column's declared type (which decides
// whether a text is a date-time).
class SqliteSession final : public EngineSession
{
public:
    // Opens the file at `path` for reading and writing (reading only when the file is write
    // protected); a missing file is made, so the caller decides whether it may be. Raises
    // platform::Error ("could not open the database: ...") when the engine cannot open it.
    // `canceller` reaches the handle from other threads for as long as the session lives.
    SqliteSession(const QString &path, const ConnectionOptions &options, QString source,
                  std::shared_ptr<StatementCanceller> canceller);
    ~SqliteSession() override;
    SqliteSession(const SqliteSession &) = delete;
    SqliteSession &operator=(const SqliteSession &) = delete;

    // The statement that gives a session's handle its page cache once the file's schema has been
    // read (see sizePageCache()), for a program that must read the file as a session does.
    static const char *pageCacheSetting();

    void makeReady() override {}
    StatementResult run(const QString &sql, const platform::VariantList &values = {}) override;
    StatementResult runJournalled(const QString &sql, const JournalContext &context) override;
    // A statement that SQLite prepares again after a schema change (its own doing, whoever changed
    // the schema) has its columns read anew, and the cache is emptied after it.
    std::optional<StatementResult> runShaped(const StatementShape &shape) override;
    void endReadSnapshot() override;
    StatementCacheCounts statementCacheCounts() const override;

    // For the recordsets that read rows as the caller moves (SteppingRecordset): the error of a
    // failed step, as a statement's; the error of a row that the end of the snapshot by an
    // engine failure left unreadable; what to do after a step failed.
    platform::Error failure(int resultCode) const;
    platform::Error cutShort() const;
    void readFailed();
    // How many calls on the handle have failed so far. The engine ends a transaction by itself
    // only when a call fails: while this stays the same, the snapshot is still there.
    const std::uint64_t &engineFailures() const { return m_engineFailures; }
    const QString &source() const { return m_source; }

private:
    struct Finalizer
    {
        void operator()(sqlite3_stmt *stmt) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;
    using Columns = ResultColumns;
    // The UTF-8 of a statement's bound texts, which the engine reads in place (no copy of its own)
    // until the statement is bound again or finalized.
    using BoundTexts = std::vector<QByteArray>;
    struct Cached
    {
        Statement stmt;
        BoundTexts texts;
        std::shared_ptr<const Columns> columns;
        int reprepares = 0; // how often SQLite had prepared it again when the columns were read
        bool reads = false;
        LiveRows live; // after stmt: let go of before the statement is finalized
    };

    // The one place where the opened handle gets its settings (busy wait, result codes). The
    // handle is opened once per session, so nothing that a session keeps needs resetting here.
    void applySessionSettings();
    void sizePageCache();
    // Waits for another connection's lock in short sleeps, up to the busy time, and gives up at
    // once when the statement is cancelled (the engine's own busy timeout would sleep on).
    static int onBusy(void *session, int count);
    // Marks the start of a statement: its wait for other connections' locks is measured from the
    // first time it had to wait.
    void begin();
    Statement prepareOne(const QString &sql);
    // Binds `values` to the placeholders; `texts` keeps the bound texts (it must outlive the run).
    void bind(sqlite3_stmt *stmt, const platform::VariantList &values, BoundTexts &texts);
    std::shared_ptr<const Columns> columnsOf(sqlite3_stmt *stmt, bool shared) const;
    // Whether a cached read may hand out rows that step as they are read: only inside the turn's
    // snapshot, which holds the read lock anyway and ends only after they are in memory.
    bool mayStep() const;
    // Every recordset that still reads through a cached statement reads the rest into memory.
    void materialiseLiveRows();
    StatementResult step(sqlite3_stmt *stmt, Cached *cached = nullptr);
    void control(const char *sql);
    [[noreturn]] void fail(int resultCode) const;
    bool beginReadSnapshot();
    bool walMode();

    sqlite3 *m_handle = nullptr; // owned
    QString m_source;
    ConnectionOptions m_options;
    StatementCache<Cached> m_cache;
    bool m_schemaChanged = false;
    bool m_cacheSized = false;
    bool m_snapshotOpen = false;
    std::optional<bool> m_wal;             // unknown again after any statement run as written
    std::unique_ptr<EndOfTurn> m_endOfTurn; // ends the snapshot when control is back in the event loop
    std::shared_ptr<StatementCanceller> m_canceller;
    QElapsedTimer m_waitStarted; // when the statement first waited, if m_waited
    QElapsedTimer m_busySince;   // when the present wait began
    bool m_waited = false;
    int m_cancelMark = 0; // the canceller's count when the statement started
    mutable std::uint64_t m_engineFailures = 0;
    std::uint64_t m_failuresBeforeSnapshot = 0;
};

} // namespace quarn::data
