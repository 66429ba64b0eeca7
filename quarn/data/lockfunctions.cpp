// The server's functions for a host's logon lock and the rules of LogonInfo (see lockfunctions.h).
#include "lockfunctions.h"

namespace quarn::data::lockfunctions {

namespace {
// Each function runs as the owner and sees only pg_catalog and the host's schema.
const char Definer[] = "language plpgsql security definer set search_path = pg_catalog, @S, pg_temp";

// The account of the role that logged in (SET ROLE does not change session_user), or a refusal.
const char OwnAccount[] =
    "  select a.UserID into account from HostAccount a where a.RoleName = session_user;\n"
    "  if not found then\n"
    "    raise exception using errcode = '42501',\n"
    "      message = '此数据库角色在此数据库中没有账户，不能使用登录锁。请数据库表的所有者用 quarn --add-account 为它添加账户';\n"
    "  end if;\n";

// A tag no other session has: the session's application_name from now on.
const char NewTag[] =
    "  tag := 'quarn-' || substr(replace(gen_random_uuid()::text, '-', ''), 1, 20);\n"
    "  perform set_config('application_name', tag, false);\n";

const char Hash[] = "encode(sha256(convert_to(coalesce(p_proof, ''), 'UTF8')), 'hex')";
const char Now[] = "floor(extract(epoch from now()))::bigint";

QString expand(QString text, const QString &schema)
{
    return text.replace(QLatin1String("@OWN"), QLatin1String(OwnAccount))
        .replace(QLatin1String("@TAG"), QLatin1String(NewTag))
        .replace(QLatin1String("@HASH"), QLatin1String(Hash))
        .replace(QLatin1String("@NOW"), QLatin1String(Now))
        .replace(QLatin1String("@DEFINER"), QLatin1String(Definer))
        .replace(QLatin1String("@S"), schema);
}
} // namespace

QStringList accountFunctions()
{
    return {QStringLiteral("quarn_lock_take(text, integer, timestamp, text, text, integer)"),
            QStringLiteral("quarn_lock_renew(text, text)"), QStringLiteral("quarn_lock_release(text, text)")};
}

QStringList administratorFunctions() { return {QStringLiteral("quarn_sweep_lock(text)")}; }

QStringList schemaStatements(const QString &schema)
{
    QStringList s{
        QStringLiteral("alter table LogonInfo enable row level security"),
    };
    // The rules of older databases: a workstation inserted, changed and deleted its own rows.
    for (const char *old : {"logoninfo_add_own", "logoninfo_change_own", "logoninfo_remove_own", "logoninfo_remove_any",
                            "logoninfo_read", "logoninfo_remove"})
        s << QStringLiteral("drop policy if exists %1 on LogonInfo").arg(QLatin1String(old));
    s << QStringLiteral("create policy logoninfo_read on LogonInfo for select using (true)")
      // DELETE is granted to administrators only; this holds them to their account here too.
      << QStringLiteral("create policy logoninfo_remove on LogonInfo for delete using "
                        "(exists (select 1 from HostAccount a where a.RoleName = session_user and a.Administrator))");

    // Since when this server has served its timeline as it does now: its start, or, where a
    // promotion made it a primary later than that, the first time one of these functions ran
    // on its timeline (a promotion moves the timeline on, a restart does not). A promoted
    // standby's start is older than the last beats its hosts made on the old primary, so the
    // time they have to re-bind is counted from here (see quarn_lock_state).
    //
    // Only the owner writes ServerTimeline, and only through this function: a row per sighting
    // of a timeline not seen before (the rows of older timelines came by replication), with the
    // server's clock at that moment. Nothing waits for another's row (there is no unique key):
    // a caller that cannot see one yet records its own, and the earliest counts. So any role may
    // ask: the first sighting lies after the promotion whoever makes it, and nobody can move it
    // earlier (no row is changed or removed, the time is the server's) nor later (a row held
    // back in an open transaction holds back nobody else's). While no row can be seen the
    // answer is now: every lock whose host has not re-bound yet stays unknown for its time.
    s << QStringLiteral("create table if not exists ServerTimeline (SystemId text not null, Timeline bigint not null, "
                        "FirstSeen bigint not null)")
      << QStringLiteral("create index if not exists servertimeline_timeline on ServerTimeline (SystemId, Timeline)")
      << QStringLiteral("revoke all on ServerTimeline from public");
    s << expand(QStringLiteral(
        "create or replace function quarn_serving_since() returns bigint @DEFINER as $$\n"
        "declare\n"
        "  started bigint := ceil(extract(epoch from pg_postmaster_start_time()))::bigint;\n"
        "  system text; line bigint; seen bigint;\n"
        "begin\n"
        "  -- A standby serves no timeline of its own (and nothing can be removed there); the first\n"
        "  -- timeline is served from the cluster's first start on, so since each start.\n"
        "  if pg_is_in_recovery() then\n"
        "    return started;\n"
        "  end if;\n"
        "  line := ('x' || left(pg_walfile_name(pg_current_wal_lsn()), 8))::bit(32)::bigint;\n"
        "  if line = 1 then\n"
        "    return started;\n"
        "  end if;\n"
        "  begin\n"
        "    system := (pg_control_system()).system_identifier::text;\n"
        "  exception when insufficient_privilege then\n"
        "    system := ''; -- a site that took the right away: the timeline alone tells\n"
        "  end;\n"
        "  select min(FirstSeen) into seen from ServerTimeline where SystemId = system and Timeline = line;\n"
        "  if seen is null then\n"
        "    seen := ceil(extract(epoch from clock_timestamp()))::bigint;\n"
        "    begin\n"
        "      insert into ServerTimeline (SystemId, Timeline, FirstSeen) values (system, line, seen);\n"
        "    exception when read_only_sql_transaction then\n"
        "      null; -- a later caller records it\n"
        "    end;\n"
        "  end if;\n"
        "  return greatest(started, seen);\n"
        "end$$"), schema);

    // Whether a lock's host still runs, as the server sees it now: its session is there (the
    // same backend, role and tag); or it may still come back: within three heartbeat periods of
    // its last beat, or, when the server started or was promoted since (quarn_serving_since), of
    // that moment and the time a reconnect takes; or it is gone. Anyone may ask. (The same rule
    // as the host's liveness::judgeOnPostgres.)
    s << QStringLiteral(
        "create or replace function quarn_lock_state(p_pid integer, p_role text, p_tag text, p_beat bigint, p_every integer) "
        "returns text language sql volatile set search_path = pg_catalog, pg_temp as $$\n"
        "  select case\n"
        "    when p_pid is null or p_role is null or p_tag is null then 'unknown'\n"
        "    when exists (select 1 from pg_stat_activity a where a.pid = p_pid and a.usename = p_role\n"
        "                 and a.application_name = p_tag and a.datname = current_database()) then 'live'\n"
        "    when p_beat is null then 'unknown'\n"
        "    when p_beat >= s.since then\n"
        "      case when floor(extract(epoch from now())) - p_beat <= 3 * @EVERY then 'unknown' else 'dead' end\n"
        "    when floor(extract(epoch from now())) - s.since <= 3 * @EVERY + @RECONNECT then 'unknown'\n"
        "    else 'dead' end\n"
        "  from (select @S.quarn_serving_since() as since) s\n"
        "$$").replace(QLatin1String("@EVERY"), QLatin1String("(case when p_every between 1 and 3600 then p_every else 3600 end)"))
             .replace(QLatin1String("@RECONNECT"), QString::number(ReconnectAllowanceSeconds))
             .replace(QLatin1String("@S"), schema);

    s << expand(QStringLiteral(
        "create or replace function quarn_lock_take(p_computer text, p_projid integer, p_logintime timestamp,\n"
        "    p_hostkey text, p_proof text, p_beat_every integer) returns void @DEFINER set lock_timeout = '5s' as $$\n"
        "declare\n"
        "  account text; held bigint; tag text;\n"
        "begin\n"
        "@OWN"
        "  if p_computer is null or btrim(p_computer) = '' then\n"
        "    raise exception using errcode = '22023', message = '计算机名为空，不能写入登录锁。请用 --computer 给出本机的名称';\n"
        "  end if;\n"
        "  if length(p_computer) > 255 then\n"
        "    raise exception using errcode = '22001',\n"
        "      message = '计算机名超过 255 个字符，不能写入登录锁。请用 --computer 给出较短的名称';\n"
        "  end if;\n"
        "  if length(account) > 64 then\n"
        "    raise exception using errcode = '22001',\n"
        "      message = '用户标识超过 64 个字符，不能写入登录锁。请数据库表的所有者为此账户改用较短的用户标识';\n"
        "  end if;\n"
        "  if p_hostkey is null or length(p_hostkey) not between 1 and 64 or length(coalesce(p_proof, '')) not between 16 and 256\n"
        "     or p_beat_every is null or p_beat_every not between 1 and 3600 then\n"
        "    raise exception using errcode = '22023', message = '登录锁的宿主信息无效，不能写入登录锁';\n"
        "  end if;\n"
        "  -- One account's locks are counted and written one at a time.\n"
        "  perform 1 from HostAccount a where a.RoleName = session_user for update;\n"
        "  if exists (select 1 from LogonInfo where HostKey = p_hostkey) then\n"
        "    if exists (select 1 from LogonInfo where HostKey = p_hostkey and UserID = account and HostProof = @HASH) then\n"
        "      return; -- a retry whose first answer was lost\n"
        "    end if;\n"
        "    raise exception using errcode = '23505', message = '此登录锁的宿主标识已被另一登录锁使用，不能写入登录锁';\n"
        "  end if;\n"
        "  perform quarn_serving_since();\n"
        "  select count(*) into held from LogonInfo where UserID = account;\n"
        "  if held >= 16 then\n"
        "    raise exception using errcode = '54000', message = format(\n"
        "      '用户 %s 已有 %s 个登录锁，不能再写入。请先退出其他计算机上的程序，或请管理员清除垃圾锁', account, held);\n"
        "  end if;\n"
        "@TAG"
        "  insert into LogonInfo (Computer, ProjID, UserID, LoginTime, HostKey, HostProof, HostRole, HostBackendPid,\n"
        "                         HostSessionTag, HostBeat, HostBeatEvery)\n"
        "  values (p_computer, p_projid, account, p_logintime, p_hostkey, @HASH, session_user, pg_backend_pid(),\n"
        "          tag, @NOW, p_beat_every);\n"
        "end$$"), schema);

    s << expand(QStringLiteral(
        "create or replace function quarn_lock_renew(p_hostkey text, p_proof text) returns text\n"
        "    @DEFINER set lock_timeout = '2s' as $$\n"
        "declare\n"
        "  account text; l record; tag text; n bigint;\n"
        "begin\n"
        "@OWN"
        "  select HostBackendPid, HostSessionTag into l from LogonInfo\n"
        "    where HostKey = p_hostkey and UserID = account and HostProof = @HASH limit 1;\n"
        "  if not found then\n"
        "    return 'gone';\n"
        "  end if;\n"
        "  if l.HostBackendPid = pg_backend_pid() and l.HostSessionTag = current_setting('application_name') then\n"
        "    update LogonInfo set HostBeat = @NOW where HostKey = p_hostkey and HostProof = @HASH;\n"
        "    get diagnostics n = row_count;\n"
        "    return case when n > 0 then 'live' else 'gone' end;\n"
        "  end if;\n"
        "  -- A new session of the same host run (it knows the proof): the row is bound to it. After a\n"
        "  -- promotion this is the first a host does on the new primary: the time others have to\n"
        "  -- re-bind counts from then at the latest.\n"
        "  perform quarn_serving_since();\n"
        "@TAG"
        "  update LogonInfo set HostBackendPid = pg_backend_pid(), HostRole = session_user, HostSessionTag = tag,\n"
        "    HostBeat = @NOW where HostKey = p_hostkey and HostProof = @HASH;\n"
        "  get diagnostics n = row_count;\n"
        "  return case when n > 0 then 'rebound' else 'gone' end;\n"
        "end$$"), schema);

    s << expand(QStringLiteral(
        "create or replace function quarn_lock_release(p_hostkey text, p_proof text) returns bigint\n"
        "    @DEFINER set lock_timeout = '5s' as $$\n"
        "declare\n"
        "  account text; n bigint;\n"
        "begin\n"
        "@OWN"
        "  insert into LockRemoval (TxID, HostKey, Kind) values (pg_current_xact_id(), p_hostkey, 'logoff');\n"
        "  delete from LogonInfo where HostKey = p_hostkey and UserID = account and HostProof = @HASH;\n"
        "  get diagnostics n = row_count;\n"
        "  delete from LockRemoval where TxID = pg_current_xact_id();\n"
        "  return n;\n"
        "end$$"), schema);

    // One lock per call, in the caller's (short) transaction; rows another transaction holds are
    // not waited for.
    s << expand(QStringLiteral(
        "create or replace function quarn_sweep_lock(p_hostkey text) returns text\n"
        "    @DEFINER set lock_timeout = '100ms' as $$\n"
        "declare\n"
        "  l record; verdict text := 'dead'; state text; n bigint;\n"
        "begin\n"
        "  if not exists (select 1 from HostAccount a where a.RoleName = session_user and a.Administrator)\n"
        "     and session_user <> (select pg_get_userbyid(c.relowner) from pg_class c where c.oid = 'logoninfo'::regclass) then\n"
        "    raise exception using errcode = '42501', message = '只有管理员可以清除垃圾锁';\n"
        "  end if;\n"
        "  begin\n"
        "    perform 1 from LogonInfo where HostKey = p_hostkey for update nowait;\n"
        "    get diagnostics n = row_count;\n"
        "  exception when lock_not_available then\n"
        "    return 'busy';\n"
        "  end;\n"
        "  if n = 0 then\n"
        "    return 'gone';\n"
        "  end if;\n"
        "  for l in select HostBackendPid, HostRole, HostSessionTag, HostBeat, HostBeatEvery from LogonInfo\n"
        "           where HostKey = p_hostkey loop\n"
        "    state := quarn_lock_state(l.HostBackendPid, l.HostRole, l.HostSessionTag, l.HostBeat, l.HostBeatEvery);\n"
        "    if state = 'live' then\n"
        "      return 'live';\n"
        "    end if;\n"
        "    if state = 'unknown' then\n"
        "      verdict := 'unknown';\n"
        "    end if;\n"
        "  end loop;\n"
        "  if verdict <> 'dead' then\n"
        "    return verdict;\n"
        "  end if;\n"
        "  insert into LockRemoval (TxID, HostKey, Kind) values (pg_current_xact_id(), p_hostkey, 'sweep');\n"
        "  delete from LogonInfo where HostKey = p_hostkey;\n"
        "  delete from LockRemoval where TxID = pg_current_xact_id();\n"
        "  return 'removed';\n"
        "end$$"), schema);

    // Nobody runs them but whom the accounts' grants name.
    for (const QString &f : accountFunctions() + administratorFunctions())
        s << QStringLiteral("revoke all on function %1 from public").arg(f);
    s << QStringLiteral("create or replace function quarn_schema_version() returns integer language sql immutable "
                        "as 'select %1'")
             .arg(SchemaVersion);
    return s;
}

} // namespace quarn::data::lockfunctions
