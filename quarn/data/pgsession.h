#pragma once

#include "databaseaddress.h"
#include "enginesession.h"

#include <QSqlDatabase>

struct pg_conn;

namespace quarn::data {

// Runs statements on the libpq connection of a QPSQL connection. Each statement goes through
// the extended protocol, whose server refuses a text with more than one command; values are
// read as the server's text, so date-times are never moved through a time zone.
//
// A statement that fails because the server went away is not retried: the next one reopens the
// connection first. Every fresh connection gets standard_conforming_strings switched on (quoted
// texts then have no backslash escapes, which the SQL formatter relies on); a connection on which
// that cannot be made sure runs nothing.
//
// Bound values are sent as text (binary values as bytea) with their types left to the server,
// which takes them from where they stand; "?" placeholders are numbered for it.
class PgSession final : public EngineSession
{
public:
    PgSession(QSqlDatabase &database, QString source);

    void makeReady() override;
    StatementResult run(const QString &sql, const platform::VariantList &values = {}) override;
    // A change goes through the pipeline in two exchanges with the server: the transaction's
    // start and the statement, then the journal entry and the commit. A plain statement takes
    // one, so journalling costs one round trip more and a read none.
    StatementResult runJournalled(const QString &sql, const JournalContext &context) override;

private:
    class Pipeline;

    StatementResult resultOf(const void *result);
    void reopen();
    void ensureStandardStrings();
    [[noreturn]] void fail(const void *result);

    QSqlDatabase &m_database;
    QString m_source;
    pg_conn *m_conn = nullptr;
    bool m_lost = false;
    bool m_needsSetup = true; // a fresh connection: switch the setting on and check it
};

// The libpq connection behind an open QPSQL connection, or null.
pg_conn *pgHandle(const QSqlDatabase &database);

// Whether the server at `address` asks for a password that neither PGPASSWORD nor the password
// file supplies. Connects once to find out; false when the server cannot be reached at all.
bool pgServerWantsPassword(const DatabaseAddress &address, int connectTimeoutSeconds);

} // namespace quarn::data
