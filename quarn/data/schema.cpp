// The statements that make and update the host's tables and the server's rules.
#include "schema.h"

#include "accounts.h"
#include "journal.h"

#include "platform/error.h"

#include <QSet>

namespace quarn::data {

QStringList schemaStatements(Engine engine)
{
    // Unquoted names: PostgreSQL folds them to lower case, and the host's statements, written
    // without quotes, fold the same way.
    const QString logonInfo = engine == Engine::Sqlite
        ? QStringLiteral("create table if not exists LogonInfo ("
                         "Computer text, ProjID integer, UserID, LoginTime datetime)")
        : QStringLiteral("create table if not exists LogonInfo ("
                         "Computer text, ProjID integer, UserID text, LoginTime timestamp)");
    QStringList statements{
        logonInfo,
        QStringLiteral("create table if not exists AuditProject (XMID integer, XMMC text)"),
        QStringLiteral("create table if not exists Operator (CZYID text, CZYMC text, CZYDM text)"),
        QStringLiteral("create table if not exists edustudents (ID integer, name text, academy text)"),
    };
    statements += journal::schemaStatements(engine);
    // A shared server decides itself who may do what; a SQLite file has no users.
    if (engine == Engine::PostgreSql)
        statements += accounts::schemaStatements();
    return statements;
}

void createSchema(host::IDatabaseConnection &connection, Engine engine)
{
    // On PostgreSQL all or nothing: tables without their rules would be open to every account.
    const bool transaction = engine == Engine::PostgreSql;
    if (transaction)
        connection.execute(QStringLiteral("begin"), host::IDatabaseConnection::Text);
    try {
        for (const QString &statement : schemaStatements(engine))
            connection.execute(statement, host::IDatabaseConnection::Text);
        addMissingColumns(connection, engine);
    } catch (...) {
        if (transaction) {
            try {
                connection.execute(QStringLiteral("rollback"), host::IDatabaseConnection::Text);
            } catch (...) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
    if (transaction)
        connection.execute(QStringLiteral("commit"), host::IDatabaseConnection::Text);
}

const std::vector<HostColumn> &hostColumns()
{
    static const std::vector<HostColumn> columns{
        // The host run that wrote the row: a retry can neither double it nor remove another's.
        {"HostKey", "text", "text"},
        // Whether that host still runs (see the host's lock liveness): its process, the
        // machine, boot and process namespace it ran in, the key of its server session lock,
        // its last heartbeat (Unix seconds) and how often it promised one.
        {"HostPid", "integer", "integer"},
        {"HostStarted", "integer", "bigint"},
        {"HostMachine", "text", "text"},
        {"HostBoot", "text", "text"},
        {"HostPidNs", "text", "text"},
        {"HostSession", "integer", "bigint"},
        {"HostBeat", "integer", "bigint"},
        {"HostBeatEvery", "integer", "integer"},
    };
    return columns;
}

QSet<QString> logonInfoColumns(host::IDatabaseConnection &connection, Engine engine)
{
    const QString sql = engine == Engine::Sqlite
        ? QStringLiteral("select name from pragma_table_info('LogonInfo')")
        : QStringLiteral("select column_name from information_schema.columns "
                         "where table_schema = current_schema() and table_name = 'logoninfo'");
    QSet<QString> names;
    const auto rs = connection.execute(sql, host::IDatabaseConnection::Text);
    for (; !rs->eof(); rs->moveNext())
        names.insert(rs->field(0).toText().toLower());
    rs->close();
    return names;
}

namespace {
std::vector<HostColumn> missingColumns(host::IDatabaseConnection &connection, Engine engine)
{
    std::vector<HostColumn> lacking;
    const QSet<QString> present = logonInfoColumns(connection, engine);
    for (const HostColumn &c : hostColumns())
        if (!present.contains(QString::fromLatin1(c.name).toLower()))
            lacking.push_back(c);
    return lacking;
}
} // namespace

void addMissingColumns(host::IDatabaseConnection &connection, Engine engine)
{
    for (const HostColumn &c : missingColumns(connection, engine))
        connection.execute(QStringLiteral("alter table LogonInfo add column %1 %2")
                               .arg(QLatin1String(c.name), QLatin1String(engine == Engine::Sqlite ? c.sqliteType : c.postgresType)),
                           host::IDatabaseConnection::Text);
}

void upgradeSchema(host::IDatabaseConnection &connection, Engine engine)
{
    if (missingColumns(connection, engine).empty())
        return; // the usual start: nothing written, no write lock taken
    // Looked at again inside the transaction: another host may have added them meanwhile.
    const auto run = [&](const QString &sql) { connection.execute(sql, host::IDatabaseConnection::Text); };
    run(engine == Engine::Sqlite ? QStringLiteral("begin immediate") : QStringLiteral("begin"));
    try {
        if (engine == Engine::PostgreSql)
            run(QStringLiteral("lock table LogonInfo in share row exclusive mode"));
        addMissingColumns(connection, engine);
        run(QStringLiteral("commit"));
    } catch (const platform::Error &e) {
        try {
            run(QStringLiteral("rollback"));
        } catch (const platform::Error &) {
            // The first failure is the one to report.
        }
        if (engine == Engine::PostgreSql)
            throw platform::Error(e.number(), e.source(),
                                  QStringLiteral("LogonInfo lacks the host's columns and this role cannot add them (%1); "
                                                 "the owner of the tables adds them with quarn --database URL --create")
                                      .arg(e.description()));
        throw;
    }
}

} // namespace quarn::data
