// The host's schema, made and moved in one place (see schema.h).
#include "schema.h"

#include "accounts.h"
#include "errorcodes.h"
#include "journal.h"
#include "lockfunctions.h"
#include "sqlconnection.h"
#include "transaction.h"

#include "platform/error.h"

#include <QRegularExpression>

namespace quarn::data {

namespace {
const QString kSource = QStringLiteral("Schema");

QStringList tableStatements(Engine engine)
{
    // Unquoted names: PostgreSQL folds them to lower case, and the host's statements, written
    // without quotes, fold the same way. LogonInfo.UserID holds a number for a student and a
    // text for an operator: SQLite leaves the column untyped so that either kind keeps its own
    // type; PostgreSQL stores it as text.
    const QString logonInfo = engine == Engine::Sqlite
        ? QStringLiteral("create table if not exists LogonInfo ("
                         "Computer text, ProjID integer, UserID, LoginTime datetime)")
        : QStringLiteral("create table if not exists LogonInfo ("
                         "Computer text, ProjID integer, UserID text, LoginTime timestamp)");
    return {
        logonInfo,
        QStringLiteral("create table if not exists AuditProject (XMID integer, XMMC text)"),
        QStringLiteral("create table if not exists Operator (CZYID text, CZYMC text, CZYDM text)"),
        QStringLiteral("create table if not exists edustudents (ID integer, name text, academy text)"),
    };
}

const char *typeOn(const HostColumn &c, Engine engine) { return engine == Engine::Sqlite ? c.sqliteType : c.postgresType; }

void run(SqlConnection &connection, const QString &sql) { connection.executeWithValues(sql); }

void addMissingColumns(SqlConnection &connection)
{
    const Engine engine = connection.engine();
    const QSet<QString> present = logonInfoColumns(connection);
    for (const HostColumn &c : hostColumns())
        if (typeOn(c, engine) && !present.contains(QString::fromLatin1(c.name).toLower()))
            run(connection, QStringLiteral("alter table LogonInfo add column %1 %2").arg(QLatin1String(c.name), QLatin1String(typeOn(c, engine))));
}

QSet<QString> journalColumns(SqlConnection &connection)
{
    QSet<QString> names;
    const auto rs = connection.executeWithValues(QStringLiteral("select name from pragma_table_info('ChangeJournal')")).rows;
    for (; !rs->eof(); rs->moveNext())
        names.insert(rs->field(0).toText().toLower());
    return names;
}

// SQLite: the journal of an older host lacks a column or two.
void addJournalColumns(SqlConnection &connection)
{
    const QSet<QString> present = journalColumns(connection);
    if (present.isEmpty())
        return; // made just below, whole
    for (const QString &column : journal::addedColumns(Engine::Sqlite))
        if (!present.contains(column.section(u' ', 0, 0).toLower()))
            run(connection, QStringLiteral("alter table ChangeJournal add column %1").arg(column));
}

// PostgreSQL: what older rules granted to PUBLIC and to the two group roles they used goes; the
// memberships of those roles stay (taking them back needs CREATEROLE), but they carry no right
// here any more.
QStringList oldRightsStatements()
{
    const QString tables = QStringLiteral("LogonInfo, AuditProject, Operator, edustudents, HostAccount, ChangeJournal, "
                                          "ChangeJournalLock, LockRemoval");
    QStringList s{
        QStringLiteral("revoke all on %1 from public").arg(tables),
        QStringLiteral("revoke all on sequence changejournal_entryid_seq from public"),
        QStringLiteral("drop policy if exists changejournal_add_own on ChangeJournal"),
        QStringLiteral("drop policy if exists changejournal_read on ChangeJournal"),
        QStringLiteral("alter table ChangeJournal enable row level security"),
        QStringLiteral("create policy changejournal_read on ChangeJournal for select using (true)"),
    };
    for (const char *group : {"quarn_users", "quarn_admins"})
        s << QStringLiteral("do $$begin if exists (select 1 from pg_roles where rolname = '%1') then "
                            "revoke all on %2 from %1; revoke all on sequence changejournal_entryid_seq from %1; "
                            "end if; end$$")
                 .arg(QLatin1String(group), tables);
    return s;
}

QString quotedSchema(SqlConnection &connection)
{
    const auto rs = connection.executeWithValues(QStringLiteral("select quote_ident(current_schema())")).rows;
    if (rs->eof() || rs->field(0).isNull())
        platform::raise(errc::DatabaseError, kSource, QStringLiteral("会话没有当前模式（search_path 为空）：请检查连接设置"));
    return rs->field(0).toText();
}

bool sqliteUpToDate(SqlConnection &connection)
{
    const QSet<QString> present = logonInfoColumns(connection);
    for (const HostColumn &c : hostColumns())
        if (c.sqliteType && !present.contains(QString::fromLatin1(c.name).toLower()))
            return false;
    const QSet<QString> journalled = journalColumns(connection);
    for (const QString &column : journal::addedColumns(Engine::Sqlite))
        if (!journalled.contains(column.section(u' ', 0, 0).toLower()))
            return false;
    // Every table, index and trigger the statements name.
    qsizetype named = 0;
    QStringList names;
    for (const QString &sql : tableStatements(Engine::Sqlite) + journal::schemaStatements(Engine::Sqlite)) {
        static const QRegularExpression name(QStringLiteral("if not exists (\\w+)"));
        if (const auto m = name.match(sql); m.hasMatch())
            names.append(QStringLiteral("'%1'").arg(m.captured(1)));
        ++named;
    }
    const auto rs = connection
                        .executeWithValues(QStringLiteral("select count(*) from sqlite_master where name in (%1)")
                                               .arg(names.join(QStringLiteral(", "))))
                        .rows;
    return rs->field(0).toLong() == named;
}

void makeSchema(SqlConnection &connection)
{
    const Engine engine = connection.engine();
    for (const QString &sql : tableStatements(engine))
        run(connection, sql);
    addMissingColumns(connection);
    if (engine == Engine::Sqlite) {
        addJournalColumns(connection);
        for (const QString &sql : journal::schemaStatements(engine))
            run(connection, sql);
        return;
    }
    const QString schema = quotedSchema(connection);
    for (const QString &sql : accounts::schemaStatements() + journal::schemaStatements(engine, schema)
                                  + lockfunctions::schemaStatements(schema) + oldRightsStatements())
        run(connection, sql);
    // Rights go to each account's own role, made anew with the rules.
    for (const accounts::Account &account : accounts::all(connection))
        accounts::grantRights(connection, account);
}
} // namespace

void createSchema(SqlConnection &connection)
{
    // The catalogue's own lock keeps two owners' --create from meeting half-way.
    inTransaction(connection, [&] { makeSchema(connection); }, TransactionStart::Immediate);
}

bool hasCurrentRules(SqlConnection &connection)
{
    const bool present = connection.executeWithValues(QStringLiteral("select to_regprocedure('quarn_schema_version()') is not null"))
                             .rows->field(0)
                             .boolean();
    return present
        && connection.executeWithValues(QStringLiteral("select quarn_schema_version()")).rows->field(0).toLong()
        >= lockfunctions::SchemaVersion;
}

void ensureSchema(SqlConnection &connection)
{
    if (connection.engine() == Engine::PostgreSql) {
        if (!hasCurrentRules(connection))
            platform::raise(errc::DatabaseError, kSource,
                            QStringLiteral("数据库中的数据表或规则是旧版的，或尚未建立（HostAccount、登录锁函数）："
                                           "请数据库表的所有者运行 quarn --database URL --create，它会保留所有登录锁、账户与日志"));
        return;
    }
    // An older host's file: its columns, the journal and its triggers are added, keeping every row.
    // The usual start finds them all and writes nothing.
    if (!sqliteUpToDate(connection))
        inTransaction(connection, [&] { makeSchema(connection); }, TransactionStart::Immediate);
}

const std::vector<HostColumn> &hostColumns()
{
    static const std::vector<HostColumn> columns{
        // The host run that wrote the row: a retry can neither double it nor remove another's.
        {"HostKey", "text", "text"},
        // SQLite: whether that host still runs, by its process, the machine, boot and process
        // namespace it ran in, and for readers elsewhere a heartbeat (Unix seconds) and how
        // often it promised one.
        {"HostPid", "integer", "integer"},
        {"HostStarted", "integer", "bigint"},
        {"HostMachine", "text", "text"},
        {"HostBoot", "text", "text"},
        {"HostPidNs", "text", "text"},
        // The key of an older host's session lock; no longer written.
        {"HostSession", "integer", "bigint"},
        {"HostBeat", "integer", "bigint"},
        {"HostBeatEvery", "integer", "integer"},
        // PostgreSQL: the server's own view of the host's session (see lockfunctions.h) and the
        // SHA-256 of the host run's secret.
        {"HostProof", nullptr, "text"},
        {"HostRole", nullptr, "text"},
        {"HostBackendPid", nullptr, "integer"},
        {"HostSessionTag", nullptr, "text"},
    };
    return columns;
}

QSet<QString> logonInfoColumns(SqlConnection &connection)
{
    const QString sql = connection.engine() == Engine::Sqlite
        ? QStringLiteral("select name from pragma_table_info('LogonInfo')")
        : QStringLiteral("select column_name from information_schema.columns "
                         "where table_schema = current_schema() and table_name = 'logoninfo'");
    QSet<QString> names;
    const auto rs = connection.executeWithValues(sql).rows;
    for (; !rs->eof(); rs->moveNext())
        names.insert(rs->field(0).toText().toLower());
    return names;
}

} // namespace quarn::data
