// The host's database connection as modules see it: one statement a call, shaped and cached
// where that is safe, journalled where it changes data.
#pragma once

#include "connectionoptions.h"
#include "databaseaddress.h"
#include "enginesession.h"
#include "statementcanceller.h"
#include "statementshape.h"

#include "host/hostinterfaces.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace quarn::data {

// The host's connection: the engine session that owns the engine's handle and runs statements
// on it, with the engine-neutral rules around it.
class SqlConnection : public platform::Object<host::IDatabaseConnection>
{
public:
    // Opens the connection; raises platform::Error when the database cannot be opened or read.
    static platform::ComPtr<SqlConnection> open(const DatabaseAddress &address, const ConnectionOptions &options);

    // A module's statement. A reading statement that the shaper is sure of runs as a prepared
    // statement kept by its shape, its literals bound as values (see StatementShape); any other
    // runs as written. While a journal context is set, a statement that changes data is
    // journalled with it in one transaction (see EngineSession::runJournalled).
    platform::ComPtr<platform::IRecordset> execute(const QString &sql, int commandKind) override;

    // The host's own statement, with `values` bound to its "?" placeholders; never journalled.
    StatementResult executeWithValues(const QString &sql, const platform::VariantList &values = {});

    // Ends the read snapshot that this turn's reads share (see
    // ConnectionOptions::shareReadSnapshotPerTurn): the host calls it before it shows a message
    // box. Never raises.
    void endReadSnapshot() { m_session->endReadSnapshot(); }

    StatementCacheCounts statementCacheCounts() const { return m_session->statementCacheCounts(); }

    // Who the statements that execute() runs are for, from now on; nullopt stops journalling.
    void setJournalContext(std::optional<JournalContext> context) { m_journal = std::move(context); }
    const std::optional<JournalContext> &journalContext() const { return m_journal; }

    Engine engine() const { return m_engine; }
    // "DatabaseConnection(URL)": the source of every error this connection raises.
    const QString &source() const { return m_source; }
    // The engine session, owned by the connection for its whole life.
    EngineSession &session() const { return *m_session; }
    // Ends the running statement from any thread (a host that is exiting). Once it was used,
    // modules' statements are refused before they are sent; the host's own still run.
    const std::shared_ptr<StatementCanceller> &canceller() const { return m_canceller; }

private:
    SqlConnection(const DatabaseAddress &address);
    ~SqlConnection() override;

    void connect(const DatabaseAddress &address, const ConnectionOptions &options);
    void checkText(const QString &sql) const;
    // The shape of `sql`, kept in m_shaped until the next statement; null when it is not shaped.
    const StatementShape *shaped(const QString &sql);

    Engine m_engine;
    QString m_source;
    std::shared_ptr<StatementCanceller> m_canceller;
    std::unique_ptr<EngineSession> m_session;
    std::optional<JournalContext> m_journal;
    bool m_cacheStatements = true;
    // The last few statements shaped and their shapes, whose storage is used again: a module's
    // lookups alternate between a few statements that differ only in their values.
    struct Shaped
    {
        QString text; // null when `shape` holds nothing of use
        StatementShape shape;
        std::uint64_t lastUse = 0;
    };
    std::array<Shaped, 4> m_shaped;
    std::uint64_t m_uses = 0;
};

} // namespace quarn::data
