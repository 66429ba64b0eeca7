#include "journal.h"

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
                           "and tgname in ('changejournal_no_change', 'changejournal_no_truncate')"));
        if (present.rows->field(0).toLong() == 2)
            return;
    }
    for (const QString &statement : schemaStatements(engine))
        connection.executeWithValues(statement);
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
