#pragma once

#include "enginesession.h"

struct sqlite3;

namespace quarn::data {

// Runs statements on the sqlite3 handle of a QSQLITE connection. The handle is used directly:
// QtSql neither reports a column's declared type (which decides whether a text is a date-time)
// nor lets the rows be read without a QVariant per value.
class SqliteSession final : public EngineSession
{
public:
    SqliteSession(sqlite3 *handle, QString source);

    void makeReady() override {}
    platform::ComPtr<platform::IRecordset> run(const QString &sql) override;

private:
    [[noreturn]] void fail(int resultCode) const;

    sqlite3 *m_handle;
    QString m_source;
};

} // namespace quarn::data
