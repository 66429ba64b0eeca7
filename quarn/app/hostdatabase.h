#pragma once

#include "quarn/data/engine.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

namespace quarn {

// The host's own bookkeeping connection to the database that the data provider serves: the
// logon lock and the demo data are written through it with bound values, never by pasting
// values into statement text. Raises platform::Error.
class HostDatabase
{
public:
    explicit HostDatabase(const QString &url);
    ~HostDatabase();
    HostDatabase(const HostDatabase &) = delete;
    HostDatabase &operator=(const HostDatabase &) = delete;

    data::Engine engine() const { return m_engine; }

    // Runs one statement with `values` bound to its "?" placeholders; returns the rows changed.
    int exec(const QString &sql, const QVariantList &values = {});
    // The first column of the first row of a query.
    QVariant scalar(const QString &sql, const QVariantList &values = {});

    // Runs `work` in one transaction: all of it or none.
    template<class F>
    void inTransaction(F &&work)
    {
        begin();
        try {
            work();
        } catch (...) {
            rollback();
            throw;
        }
        commit();
    }

private:
    void begin();
    void commit();
    void rollback();
    [[noreturn]] void fail(const QString &what, const QString &why) const;

    data::Engine m_engine = data::Engine::Sqlite;
    QString m_name;
    QString m_source;
    QSqlDatabase m_db;
};

} // namespace quarn
