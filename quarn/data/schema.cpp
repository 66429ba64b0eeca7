#include "schema.h"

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
    return statements;
}

void createSchema(host::IDatabaseConnection &connection, Engine engine)
{
    for (const QString &statement : schemaStatements(engine))
        connection.execute(statement, host::IDatabaseConnection::Text);
}

} // namespace quarn::data
