#pragma once

#include "connectionoptions.h"
#include "enginesession.h"

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace quarn::data {

// Runs statements on a sqlite3 handle of its own, opened on the file and closed with the session.
// The rows are read straight from the engine, with each column's declared type (which decides
// whether a text is a date-time).
class SqliteSession final : public EngineSession
{
public:
    // Opens the file at `path` for reading and writing (reading only when the file is write
    // protected); a missing file is made, so the caller decides whether it may be. Raises
    // platform::Error ("could not open the database: ...") when the engine cannot open it.
    SqliteSession(const QString &path, const ConnectionOptions &options, QString source);
    ~SqliteSession() override;
    SqliteSession(const SqliteSession &) = delete;
    SqliteSession &operator=(const SqliteSession &) = delete;

    void makeReady() override {}
    StatementResult run(const QString &sql, const platform::VariantList &values = {}) override;
    StatementResult runJournalled(const QString &sql, const JournalContext &context) override;

private:
    struct Finalizer
    {
        void operator()(sqlite3_stmt *stmt) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

    // The one place where the opened handle gets its settings (busy time, result codes).
    void applySessionSettings();
    Statement prepareOne(const QString &sql);
    void bind(sqlite3_stmt *stmt, const platform::VariantList &values);
    StatementResult step(sqlite3_stmt *stmt);
    void control(const char *sql);
    [[noreturn]] void fail(int resultCode) const;

    sqlite3 *m_handle = nullptr; // owned
    QString m_source;
    ConnectionOptions m_options;
};

} // namespace quarn::data
