// The journal's tables, guards and the server's removal trigger (see journal.h).
#include "journal.h"

namespace quarn::data::journal {

namespace {
QStringList sqliteStatements()
{
    // A rowid table: EntryID grows with every entry, and since no entry is ever deleted no
    // number comes back.
    return {
        QStringLiteral("create table if not exists ChangeJournal ("
                       "EntryID integer primary key, EntryTime datetime not null, UserID text, "
                       "Computer text not null, ModuleName text, Statement text not null, "
                       "RowsChanged integer not null, Kind text)"),
        QStringLiteral("create table if not exists ChangeJournalLock ("
                       "EntryID integer, Computer text, UserID, ProjID integer, LoginTime datetime, HostKey text)"),
        QStringLiteral("create index if not exists ChangeJournalLock_entry on ChangeJournalLock (EntryID)"),
        QStringLiteral("create trigger if not exists ChangeJournal_no_update before update on ChangeJournal "
                       "begin select raise(abort, 'ChangeJournal is append-only'); end"),
        QStringLiteral("create trigger if not exists ChangeJournal_no_delete before delete on ChangeJournal "
                       "begin select raise(abort, 'ChangeJournal is append-only'); end"),
        // A removed lock is written without its entry, which the host adds after the statement;
        // once tied to an entry it stays as it is.
        QStringLiteral("create trigger if not exists ChangeJournalLock_no_update before update on ChangeJournalLock "
                       "when old.EntryID is not null "
                       "begin select raise(abort, 'ChangeJournal is append-only'); end"),
        QStringLiteral("create trigger if not exists ChangeJournalLock_no_delete before delete on ChangeJournalLock "
                       "when old.EntryID is not null "
                       "begin select raise(abort, 'ChangeJournal is append-only'); end"),
        QStringLiteral("create trigger if not exists LogonInfo_journal after delete on LogonInfo begin "
                       "insert into ChangeJournalLock (EntryID, Computer, UserID, ProjID, LoginTime, HostKey) "
                       "values (null, old.Computer, old.UserID, old.ProjID, old.LoginTime, old.HostKey); end"),
    };
}

QStringList postgresStatements(const QString &schema)
{
    QStringList s{
        QStringLiteral("create table if not exists ChangeJournal ("
                       "EntryID bigserial primary key, EntryTime timestamp(0) not null, UserID text, "
                       "Computer text not null, ModuleName text, Statement text not null, "
                       "RowsChanged bigint not null, RoleName text, Kind text)"),
        QStringLiteral("alter table ChangeJournal add column if not exists RoleName text"),
        QStringLiteral("alter table ChangeJournal add column if not exists Kind text"),
        // Each as text, as the removed row had it: a site's LogonInfo may hold other types.
        QStringLiteral("create table if not exists ChangeJournalLock ("
                       "EntryID bigint not null references ChangeJournal (EntryID), Computer text, UserID text, "
                       "ProjID text, LoginTime text, HostKey text)"),
        QStringLiteral("create index if not exists changejournallock_entry on ChangeJournalLock (EntryID)"),
        // Which removals of this transaction are a host's logoff or a sweep: written and cleared
        // by the owner's functions around their delete, read by the trigger. Nobody else may
        // touch it, so a delete of anyone else's is journalled as what it is.
        QStringLiteral("create unlogged table if not exists LockRemoval (TxID xid8 not null, HostKey text not null, "
                       "Kind text not null)"),
        QStringLiteral("create or replace function changejournal_append_only() returns trigger language plpgsql "
                       "as $$begin raise exception 'ChangeJournal is append-only'; end$$"),
        // An older journal stamped entries with the transaction's start; the trigger below
        // takes the clock itself.
        QStringLiteral("drop trigger if exists changejournal_server_time on ChangeJournal"),
        QStringLiteral("drop function if exists changejournal_server_time()"),
    };
    for (const char *table : {"ChangeJournal", "ChangeJournalLock"}) {
        const QString t = QLatin1String(table);
        s << QStringLiteral("create or replace trigger %1_no_change before update or delete on %1 "
                            "for each row execute function changejournal_append_only()")
                 .arg(t)
          << QStringLiteral("create or replace trigger %1_no_truncate before truncate on %1 "
                            "for each statement execute function changejournal_append_only()")
                 .arg(t);
    }
    // Runs as the owner (the only role that may write the journal) whoever deleted. The time is
    // the server's clock when the rows went, in the time zone of the session that made the
    // journal, so that neither a transaction's start nor a client's time zone can move it.
    // The removed rows are read by name through to_jsonb(), so that a column a site dropped or
    // retyped does not stop its administrator's deletes.
    s << QStringLiteral(
             "create or replace function quarn_journal_removal() returns trigger language plpgsql security definer "
             "set search_path = pg_catalog, @S, pg_temp set TimeZone from current set DateStyle = 'ISO, YMD' as $$\n"
             "declare\n"
             "  n bigint; logoff bigint; swept bigint; marked bigint; entry bigint;\n"
             "begin\n"
             "  select count(*) into n from removed;\n"
             "  select count(*) filter (where m.Kind = 'logoff'), count(*) filter (where m.Kind = 'sweep') into logoff, swept\n"
             "    from removed r join LockRemoval m on m.HostKey = to_jsonb(r) ->> 'hostkey' and m.TxID = pg_current_xact_id();\n"
             "  select count(*) into marked from LockRemoval where TxID = pg_current_xact_id();\n"
             "  if (n = 0 and marked > 0) or (n > 0 and logoff = n) then\n"
             "    return null; -- a host's own logoff, or a function's delete that found nothing\n"
             "  end if;\n"
             "  insert into ChangeJournal (EntryTime, UserID, RoleName, Computer, ModuleName, Statement, RowsChanged, Kind)\n"
             "  values (date_trunc('second', clock_timestamp()::timestamp),\n"
             "          (select a.UserID from HostAccount a where a.RoleName = session_user),\n"
             "          session_user, coalesce(host(inet_client_addr()), '[local]'),\n"
             "          nullif(current_setting('quarn.module', true), ''), coalesce(current_query(), ''), n,\n"
             "          case when n > 0 and swept = n then 'sweep' end)\n"
             "  returning EntryID into entry;\n"
             "  insert into ChangeJournalLock (EntryID, Computer, UserID, ProjID, LoginTime, HostKey)\n"
             "    select entry, j ->> 'computer', j ->> 'userid', j ->> 'projid', replace(j ->> 'logintime', 'T', ' '),\n"
             "           j ->> 'hostkey' from (select to_jsonb(r) as j from removed r) x;\n"
             "  return null;\n"
             "end$$")
             .replace(QLatin1String("@S"), schema)
      << QStringLiteral("revoke all on function quarn_journal_removal() from public")
      << QStringLiteral("create or replace trigger logoninfo_journal after delete on LogonInfo "
                        "referencing old table as removed for each statement execute function quarn_journal_removal()");
    return s;
}
} // namespace

QStringList schemaStatements(Engine engine, const QString &schema)
{
    return engine == Engine::Sqlite ? sqliteStatements() : postgresStatements(schema);
}

QStringList addedColumns(Engine engine)
{
    // PostgreSQL adds its own with "add column if not exists".
    return engine == Engine::Sqlite ? QStringList{QStringLiteral("Kind text")} : QStringList{};
}

const char *insertStatement()
{
    return "insert into ChangeJournal (EntryTime, UserID, Computer, ModuleName, Statement, RowsChanged, Kind) "
           "values (?, ?, ?, ?, ?, ?, ?)";
}

const char *attachStatement()
{
    return "update ChangeJournalLock set EntryID = ? where EntryID is null and rowid > ?";
}

const char *lastLockStatement() { return "select coalesce(max(rowid), 0) from ChangeJournalLock"; }


platform::VariantList entryValues(const JournalContext &context, const QString &sql, std::int64_t rowsChanged,
                                  const QString &kind, const QDateTime &when)
{
    const auto orNull = [](const QString &text) { return text.isEmpty() ? platform::Variant::null() : platform::Variant(text); };
    return {when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), orNull(context.userId), context.workstation,
            orNull(context.moduleName), sql, rowsChanged, orNull(kind)};
}

} // namespace quarn::data::journal
