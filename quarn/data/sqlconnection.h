#pragma once

#include "databaseaddress.h"
#include "enginesession.h"

#include "host/hostinterfaces.h"

#include <QSqlDatabase>

#include <memory>
#include <optional>

namespace quarn::data {

struct ConnectionOptions
{
    // How long a statement waits for another writer's lock on a SQLite file before it fails
    // with "database is locked".
    int busyTimeoutMs = 5000;
    // How long opening a PostgreSQL connection may take before it fails.
    int connectTimeoutSeconds = 10;
    // PostgreSQL: a password the user typed in. Empty: libpq reads PGPASSWORD or ~/.pgpass. It is
    // kept with the connection for reconnects and masked in every error text.
    QString password;
};

// The host's connection: one QtSql connection with a name of its own, and the engine session
// that runs statements on it.
class SqlConnection : public platform::Object<host::IDatabaseConnection>
{
public:
    // Opens the connection; raises platform::Error when the driver is missing or the database
    // cannot be opened or read.
    static platform::ComPtr<SqlConnection> open(const DatabaseAddress &address, const ConnectionOptions &options);

    // A module's statement. While a journal context is set, a statement that changes data is
    // journalled with it in one transaction (see EngineSession::runJournalled).
    platform::ComPtr<platform::IRecordset> execute(const QString &sql, int commandKind) override;

    // The host's own statement, with `values` bound to its "?" placeholders; never journalled.
    StatementResult executeWithValues(const QString &sql, const platform::VariantList &values = {});

    // Who the statements that execute() runs are for, from now on; nullopt stops journalling.
    void setJournalContext(std::optional<JournalContext> context) { m_journal = std::move(context); }
    const std::optional<JournalContext> &journalContext() const { return m_journal; }

    Engine engine() const { return m_engine; }
    // "DatabaseConnection(URL)": the source of every error this connection raises.
    const QString &source() const { return m_source; }

private:
    SqlConnection(const DatabaseAddress &address);
    ~SqlConnection() override;

    void connect(const DatabaseAddress &address, const ConnectionOptions &options);
    void checkText(const QString &sql) const;

    Engine m_engine;
    QString m_source;
    QString m_connectionName;
    QSqlDatabase m_database;
    std::unique_ptr<EngineSession> m_session;
    std::optional<JournalContext> m_journal;
};

} // namespace quarn::data
