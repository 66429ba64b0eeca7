#include "schema.h"

#include "accounts.h"
#include "journal.h"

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

} // namespace quarn::data
