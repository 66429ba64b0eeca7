// The journal's table and its entries, written with the change they record.
#include "journal.h"

#include "accounts.h"
#include "sqlconnection.h"

namespace quarn::data::journal {

QStringList schemaStatements(Engine engine)
{
    if (engine == Engine::Sqlite) {
        // A rowid table: EntryID grows with every entry, and since no entry is ever deleted no
        // number comes back.
        return {
            QStringLiteral("create table if not exists ChangeJournal ("
                           "EntryID integer primary key, EntryTime datetime not null, UserID text, "
                           "Computer text not null, ModuleName text, Statement text not null, "
                           "RowsChanged integer not null)"),
            QStringLiteral("create trigger if not exists ChangeJournal_no_update before update on ChangeJournal "
                           "begin select raise(abort, 'ChangeJournal is append-only'); end"),
            QStringLiteral("create trigger if not exists ChangeJournal_no_delete before delete on ChangeJournal "
                           "begin select raise(abort, 'ChangeJournal is append-only'); end"),
        };
    }
    return {
        QStringLiteral("create table if not exists ChangeJournal ("
                       "EntryID bigserial primary key, EntryTime timestamp(0) not null, UserID text, "
                       "Computer text not null, ModuleName text, Statement text not null, "
                       "RowsChanged bigint not null)"),
        QStringLiteral("create or replace function changejournal_append_only() returns trigger language plpgsql "
                       "as $$begin raise exception 'ChangeJournal is append-only'; end$$"),
        QStringLiteral("create or replace trigger changejournal_no_change before update or delete on ChangeJournal "
                       "for each row execute function changejournal_append_only()"),
        QStringLiteral("create or replace trigger changejournal_no_truncate before truncate on ChangeJournal "
                       "for each statement execute function changejournal_append_only()"),
        // The entry's time is the server's, whatever a client sends: in the time zone of the
        // session that made the journal (the server's own unless that client set another), so
        // that a client's time zone setting cannot move it either.
        QStringLiteral("create or replace function changejournal_server_time() returns trigger language plpgsql "
                       "set TimeZone from current set search_path = pg_catalog "
                       "as $$begin new.EntryTime := date_trunc('second', localtimestamp); return new; end$$"),
        QStringLiteral("create or replace trigger changejournal_server_time before insert on ChangeJournal "
                       "for each row execute function changejournal_server_time()"),
    };
}

void ensure(SqlConnection &connection)
{
    // The host's own statements: never journalled themselves.
    const Engine engine = connection.engine();
    if (engine == Engine::PostgreSql) {
        // Replacing the function and triggers writes the catalogue; a host that starts on a
        // database that has them all leaves it alone.
        const auto present = connection.executeWithValues(
            QStringLiteral("select count(*) from pg_trigger where tgrelid = to_regclass('changejournal') "
                           "and tgname in ('changejournal_no_change', 'changejournal_no_truncate', "
                           "'changejournal_server_time')"));
        if (present.rows->field(0).toLong() == 3)
            return;
    }
    if (engine == Engine::Sqlite) {
        for (const QString &statement : schemaStatements(engine))
            connection.executeWithValues(statement);
        return;
    }
    // A journal made anew needs its rules too; only the owner of the tables can do either.
    connection.executeWithValues(QStringLiteral("begin"));
    try {
        for (const QString &statement : schemaStatements(engine) + accounts::schemaStatements())
            connection.executeWithValues(statement);
    } catch (...) {
        try {
            connection.executeWithValues(QStringLiteral("rollback"));
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
    connection.executeWithValues(QStringLiteral("commit"));
}

const char *insertStatement(Engine engine)
{
    return engine == Engine::Sqlite
        ? "insert into ChangeJournal (EntryTime, UserID, Computer, ModuleName, Statement, RowsChanged) "
          "values (?, ?, ?, ?, ?, ?)"
        : "insert into ChangeJournal (EntryTime, UserID, Computer, ModuleName, Statement, RowsChanged) "
          "values ($1, $2, $3, $4, $5, $6)";
}

platform::VariantList entryValues(const JournalContext &context, const QString &sql, std::int64_t rowsChanged,
                                  const QDateTime &when)
{
    const auto orNull = [](const QString &text) { return text.isEmpty() ? platform::Variant::null() : platform::Variant(text); };
    return {when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), orNull(context.userId), context.workstation,
            orNull(context.moduleName), sql, rowsChanged};
}

} // namespace quarn::data::journal
