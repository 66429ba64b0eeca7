#pragma once

#include "enginesession.h"

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace quarn::data {

// Runs statements on the sqlite3 handle of a QSQLITE connection. The handle is used directly:
// QtSql neither reports a column's declared type (which decides whether a text is a date-time)
// nor lets the rows be read without a QVariant per value.
class SqliteSession final : public EngineSession
{
public:
    SqliteSession(sqlite3 *handle, QString source);

    void makeReady() override {}
    StatementResult run(const QString &sql, const platform::VariantList &values = {}) override;
    StatementResult runJournalled(const QString &sql, const JournalContext &context) override;

private:
    struct Finalizer
    {
        void operator()(sqlite3_stmt *stmt) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

    Statement prepareOne(const QString &sql);
    void bind(sqlite3_stmt *stmt, const platform::VariantList &values);
    StatementResult step(sqlite3_stmt *stmt);
    void control(const char *sql);
    [[noreturn]] void fail(int resultCode) const;

    sqlite3 *m_handle;
    QString m_source;
};

} // namespace quarn::data
