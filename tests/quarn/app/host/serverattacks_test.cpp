// What a hostile workstation (or a careless administrator) can try against a shared PostgreSQL
// server set up as the README says, from psql (libpq) or with a host of its own role: one table
// of attacks, each with what it gets and what the administrator can still do afterwards while
// the attacker's session stays open, then the attacks that need running hosts, a second database
// or a database of older rules.
#include "pgrolesfixture.h"
#include "plainsession.h"

#include "quarn/app/locks/locktable.h"
#include "quarn/data/lockfunctions.h"

#include "platform/error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <csignal>

namespace {

using quarn::data::Engine;
using quarn::liveness::LockState;
const QString &AdministratorId = HostFixture::AdministratorId;
const QString PermissionDenied = QStringLiteral("permission denied");
const QString Client = QStringLiteral("127.0.0.1");
const QString Proof = QStringLiteral("repeat('p', 32)");

enum class Who { Ws1, Ws2, Administrator };

struct AttackCase
{
    const char *name;
    Who who;
    // On the attacker's own connection, kept open until the end of the case: every statement but
    // the last must go through; the last is refused with a text containing `refused`, or (empty)
    // goes through with `answer` as its first value (when given).
    QStringList attack;
    QString refused = {};
    QString answer = {};
    // The administrator meanwhile, each statement bounded by a statement timeout: all go through.
    QStringList afterwards = {QStringLiteral("delete from LogonInfo where Computer='WS-2'")};
    // Journal entries added, "UserID/Computer/RowsChanged" ("ADMIN": the administrator's).
    QStringList journalled = {QStringLiteral("ADMIN/127.0.0.1/1")};
};

void PrintTo(const AttackCase &c, std::ostream *os) { *os << c.name; }

class ServerAttacks : public PgRolesFixture
{
protected:
    void SetUp() override
    {
        PgRolesFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        administrator = &addRole(AdministratorId, TestRole::Administrator);
        const QString lock = QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime, HostKey) "
                                            "values ('%1', 1, '%2', '2024-05-01 08:00:00', '%3')");
        db->exec(lock.arg(QStringLiteral("WS-1"), QStringLiteral("A01"), QStringLiteral("KEY-1")));
        db->exec(lock.arg(QStringLiteral("WS-1"), QStringLiteral("A01"), QStringLiteral("KEY-1")));
        db->exec(lock.arg(QStringLiteral("WS-2"), QStringLiteral("A02"), QStringLiteral("KEY-2")));
    }

    const TestRole &role(Who who) const { return who == Who::Ws1 ? *ws1 : who == Who::Ws2 ? *ws2 : *administrator; }

    QList<QStringList> journal() const
    {
        return db->rows(QStringLiteral("select UserID, Computer, RowsChanged, Statement from ChangeJournal order by EntryID"));
    }
    static QString named(const QString &userId) { return userId == AdministratorId ? QStringLiteral("ADMIN") : userId; }

    // A dead lock of ws1's as the server's function would have left it: its session long gone.
    // Its last beat is older than the server's start, so the server counts it dead only once the
    // time a host has to reconnect after a start is over; a server the test run has just started
    // may still be inside it, and the test waits that out rather than call the lock unknown.
    void insertDeadLock(const QString &computer, const QString &key) const
    {
        // Polled, not slept for a computed time: the start is rounded up and the clock down, so a
        // computed wait can fall one second short.
        const int allowance = 3 * 1 + quarn::data::lockfunctions::ReconnectAllowanceSeconds;
        QElapsedTimer waited;
        waited.start();
        while (db->rows(QStringLiteral("select floor(extract(epoch from clock_timestamp()))::bigint - quarn_serving_since()"))
                   .value(0).value(0).toLongLong() <= allowance) {
            if (waited.elapsed() > (allowance + 3) * 1000) {
                ADD_FAILURE() << "the server's time to reconnect did not end";
                break;
            }
            QThread::msleep(200);
        }
        db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime, HostKey, HostProof, HostRole, "
                                "HostBackendPid, HostSessionTag, HostBeat, HostBeatEvery) values ('%1', 1, 'A01', "
                                "'2024-05-01 08:00:00', '%2', 'x', '%3', 1, 'quarn-gone', "
                                "floor(extract(epoch from now()))::bigint - 600, 1)")
                     .arg(computer, key, ws1->name()));
    }

    ProcessRun sweep() const
    {
        return runQuarnAs(*administrator, {QStringLiteral("--database"), administrator->url(), QStringLiteral("--sweep"),
                                           QStringLiteral("--computer"), QStringLiteral("WS-SWEEP")});
    }
};

class AttackTable : public ServerAttacks, public ::testing::WithParamInterface<AttackCase>
{
};

TEST_P(AttackTable, IsRefusedAndTheAdministratorStillWorks)
{
    const AttackCase &c = GetParam();
    const auto before = journal();

    PlainSession attacker(role(c.who).url(), role(c.who).password());
    ASSERT_TRUE(attacker.connected()) << attacker.error().toStdString();
    for (qsizetype i = 0; i < c.attack.size(); ++i) {
        const auto r = attacker.run(c.attack[i]);
        if (i + 1 < c.attack.size()) {
            ASSERT_TRUE(r.ok) << c.attack[i].left(200).toStdString() << ": " << r.error.toStdString();
        } else if (!c.refused.isEmpty()) {
            EXPECT_FALSE(r.ok) << "went through: " << c.attack[i].left(200).toStdString();
            EXPECT_TRUE(r.error.contains(c.refused)) << r.error.toStdString();
        } else {
            EXPECT_TRUE(r.ok) << r.error.toStdString();
            if (!c.answer.isNull()) {
                EXPECT_EQ(r.first, c.answer);
            }
        }
    }

    // The attacker's transaction, if any, is still open.
    PlainSession admin(administrator->url(), administrator->password());
    ASSERT_TRUE(admin.connected()) << admin.error().toStdString();
    ASSERT_TRUE(admin.run(QStringLiteral("set statement_timeout = '5s'")).ok);
    for (const QString &sql : c.afterwards) {
        const auto r = admin.run(sql);
        EXPECT_TRUE(r.ok) << sql.toStdString() << ": " << r.error.toStdString();
    }

    const auto after = journal();
    ASSERT_GE(after.size(), before.size());
    EXPECT_EQ(after.mid(0, before.size()), before);
    QStringList added;
    for (const auto &row : after.mid(before.size()))
        added << QStringList{named(row[0]), row[1], row[2]}.join(u'/');
    EXPECT_EQ(added, c.journalled);
    // No row beyond the bounds got in.
    EXPECT_EQ(db->rows(QStringLiteral("select count(*) from LogonInfo where length(Computer) > 255 or coalesce(Computer, '') = ''")),
              QList<QStringList>{{QStringLiteral("0")}});
}

const QString Take = QStringLiteral("select quarn_lock_take(%1, 1, localtimestamp::timestamp, %2, repeat('p', 32), 10)");

INSTANTIATE_TEST_SUITE_P(Cases, AttackTable, ::testing::Values(
    // The journal: its numbers, its entries and its clock are the server's.
    AttackCase{"ClaimJournalIds", Who::Ws1, {QStringLiteral("select nextval('changejournal_entryid_seq')")}, PermissionDenied},
    AttackCase{"InsertEntryWithTheNextId", Who::Ws1,
               {QStringLiteral("insert into ChangeJournal (EntryID, EntryTime, Computer, Statement, RowsChanged) "
                               "values ((select max(EntryID) from ChangeJournal) + 1, localtimestamp, 'WS-1', 'x', 0)")},
               PermissionDenied},
    AttackCase{"ForgeAnEntryAsTheAdministrator", Who::Administrator,
               {QStringLiteral("insert into ChangeJournal (EntryTime, UserID, Computer, ModuleName, Statement, RowsChanged) "
                               "values ('2000-01-01', 'A02', 'WS-9', 'x', 'delete from LogonInfo', 99)")},
               PermissionDenied},
    AttackCase{"ForgeTheRemovedLocks", Who::Administrator,
               {QStringLiteral("insert into ChangeJournalLock (EntryID, Computer) values (1, 'WS-9')")}, PermissionDenied},
    // Stamped when the rows went, not when the transaction began: an entry made later never
    // sorts before one made earlier.
    AttackCase{"BackdateByAnOldTransaction", Who::Administrator,
               {QStringLiteral("begin"), QStringLiteral("select pg_sleep(2.2)"), QStringLiteral("delete from LogonInfo where Computer='WS-1'"),
                QStringLiteral("commit"),
                QStringLiteral("select count(*) from ChangeJournal where EntryTime >= date_trunc('second', now()) - interval '1 second'")},
               {}, QStringLiteral("1"), {}, {QStringLiteral("ADMIN/127.0.0.1/2")}},
    // Locks on the table or its rows that would stop logons, logoffs, refreshes and sweeps.
    AttackCase{"LockTheTableExclusively", Who::Ws1, {QStringLiteral("begin"), QStringLiteral("lock table LogonInfo in access exclusive mode")},
               PermissionDenied},
    AttackCase{"LockTheTableAgainstWriters", Who::Ws1, {QStringLiteral("begin"), QStringLiteral("lock table LogonInfo in share mode")},
               PermissionDenied},
    AttackCase{"HoldTheLockAReaderMayHold", Who::Ws1, {QStringLiteral("begin"), QStringLiteral("lock table LogonInfo in access share mode")},
               {}, {}, {QStringLiteral("delete from LogonInfo where Computer='WS-2'"), QStringLiteral("delete from LogonInfo ")},
               {QStringLiteral("ADMIN/127.0.0.1/1"), QStringLiteral("ADMIN/127.0.0.1/2")}},
    AttackCase{"HoldOwnRowsForUpdate", Who::Ws1,
               {QStringLiteral("begin"), QStringLiteral("select * from LogonInfo where UserID = 'A01' for update")}, PermissionDenied},
    AttackCase{"HoldOwnRowsForShare", Who::Ws1,
               {QStringLiteral("begin"), QStringLiteral("select * from LogonInfo where UserID = 'A01' for key share")}, PermissionDenied},
    // Another's lock: neither renewed, re-bound nor released by one who lacks its proof.
    AttackCase{"RenewAnothersLock", Who::Ws2, {QStringLiteral("select quarn_lock_renew('KEY-1', repeat('p', 32))")}, {},
               QStringLiteral("gone")},
    AttackCase{"ReleaseAnothersLock", Who::Ws2, {QStringLiteral("select quarn_lock_release('KEY-1', repeat('p', 32))")}, {},
               QStringLiteral("0")},
    AttackCase{"TakeAnothersKey", Who::Ws2, {Take.arg(QStringLiteral("'WS-2'"), QStringLiteral("'KEY-1'"))}, QStringLiteral("已被另一登录锁使用")},
    AttackCase{"SweepAsAWorkstation", Who::Ws1, {QStringLiteral("select quarn_sweep_lock('KEY-2')")}, PermissionDenied},
    // Bounds that keep the administrator's memory and window in shape.
    AttackCase{"MegabyteWorkstationName", Who::Ws1, {Take.arg(QStringLiteral("repeat('x', 1048576)"), QStringLiteral("'KEY-9'"))},
               QStringLiteral("计算机名超过 255 个字符")},
    AttackCase{"EmptyWorkstationName", Who::Ws1, {Take.arg(QStringLiteral("' '"), QStringLiteral("'KEY-9'"))}, QStringLiteral("计算机名为空")},
    AttackCase{"NullWorkstationName", Who::Ws1, {Take.arg(QStringLiteral("null"), QStringLiteral("'KEY-9'"))}, QStringLiteral("计算机名为空")},
    AttackCase{"SeventeenLocks", Who::Ws1,
               {QStringLiteral("do $$begin for i in 1..14 loop perform quarn_lock_take('WS-L' || i, 1, localtimestamp::timestamp, "
                               "'KEY-L' || i, repeat('p', 32), 10); end loop; end$$"), // and the two of the fixture
                Take.arg(QStringLiteral("'WS-L17'"), QStringLiteral("'KEY-L17'"))},
               QStringLiteral("已有 16 个登录锁")},
    // Reading: every lock, its own account only, no journal.
    AttackCase{"ReadTheAccounts", Who::Ws1, {QStringLiteral("select count(*) from HostAccount")}, {}, QStringLiteral("1")},
    AttackCase{"ReadTheJournal", Who::Ws1, {QStringLiteral("select * from ChangeJournal")}, PermissionDenied},
    AttackCase{"ReadTheRemovedLocks", Who::Ws2, {QStringLiteral("select * from ChangeJournalLock")}, PermissionDenied},
    AttackCase{"ReadEveryLock", Who::Ws2, {QStringLiteral("select count(*) from LogonInfo")}, {}, QStringLiteral("3"),
               {QStringLiteral("select count(*) from ChangeJournal")}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// A workstation holding what it may hold on the table keeps no host from starting or stopping and
// no sweep from removing the dead.
TEST_F(ServerAttacks, WhatAWorkstationMayHoldStopsNoHostAndNoSweep)
{
    PlainSession attacker(ws1->url(), ws1->password());
    ASSERT_TRUE(attacker.connected());
    ASSERT_TRUE(attacker.run(QStringLiteral("begin")).ok);
    ASSERT_TRUE(attacker.run(QStringLiteral("lock table LogonInfo in access share mode")).ok);
    ASSERT_TRUE(attacker.run(QStringLiteral("select * from LogonInfo")).ok);
    insertDeadLock(QStringLiteral("WS-DEAD"), QStringLiteral("KEY-DEAD"));

    QElapsedTimer took;
    took.start();
    auto host = startProcessAs(*ws2, {}, QStringLiteral("WS-LIVE"));
    ASSERT_EQ(host->state(), QProcess::Running);
    const ProcessRun swept = sweep();
    EXPECT_EQ(swept.exitCode, 0) << swept.err.toStdString();
    EXPECT_TRUE(swept.out.contains(QStringLiteral("已删除 1 个垃圾锁"))) << swept.out.toStdString();
    host->terminate();
    ASSERT_TRUE(host->waitForFinished(20000));
    EXPECT_EQ(host->exitCode(), 0);
    EXPECT_LT(took.elapsed(), 20000);
    EXPECT_EQ(db->rows(QStringLiteral("select Computer from LogonInfo where Computer in ('WS-LIVE', 'WS-DEAD')")), QList<QStringList>{});
    // The sweep is journalled as one, with the lock it removed; the host's logoff is not journalled.
    EXPECT_EQ(db->rows(QStringLiteral("select j.Kind, l.Computer, l.UserID, l.HostKey from ChangeJournal j "
                                      "join ChangeJournalLock l on l.EntryID = j.EntryID order by j.EntryID")),
              (QList<QStringList>{{QStringLiteral("sweep"), QStringLiteral("WS-DEAD"), QStringLiteral("A01"), QStringLiteral("KEY-DEAD")}}));
}

// A lock whose rows another transaction holds is skipped and reported, the others are removed,
// and the next sweep removes it.
TEST_F(ServerAttacks, ARowHeldElsewhereIsSkippedNotWaitedFor)
{
    insertDeadLock(QStringLiteral("WS-DEAD-1"), QStringLiteral("KEY-D1"));
    insertDeadLock(QStringLiteral("WS-DEAD-2"), QStringLiteral("KEY-D2"));
    {
        auto holder = quarn::data::DataProvider::open(db->url());
        auto &hold = *holder->sqlConnection();
        hold.executeWithValues(QStringLiteral("begin"));
        hold.executeWithValues(QStringLiteral("select * from LogonInfo where HostKey = 'KEY-D1' for update"));
        const ProcessRun first = sweep();
        EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
        EXPECT_TRUE(first.out.contains(QStringLiteral("已删除 1 个垃圾锁"))) << first.out.toStdString();
        EXPECT_TRUE(first.out.contains(QStringLiteral("跳过 1 个垃圾锁"))) << first.out.toStdString();
        hold.executeWithValues(QStringLiteral("rollback"));
    }
    const ProcessRun second = sweep();
    EXPECT_TRUE(second.out.contains(QStringLiteral("已删除 1 个垃圾锁"))) << second.out.toStdString();
    EXPECT_EQ(db->rows(QStringLiteral("select count(*) from LogonInfo where HostKey like 'KEY-D%'")), QList<QStringList>{{QStringLiteral("0")}});
}

// The session of a running host ends (a server-side kill, a NAT): nobody can take what proves it
// live, the sweep keeps its lock meanwhile, and the host binds the lock to its new session.
TEST_F(ServerAttacks, ALiveHostsLostSessionCanBeNeitherTakenNorSwept)
{
    qputenv("QUARN_HEARTBEAT_SECONDS", "1");
    auto host = startProcessAs(*ws1, {}, QStringLiteral("WS-LIVE"));
    qunsetenv("QUARN_HEARTBEAT_SECONDS");
    const auto bound = db->rows(QStringLiteral("select HostKey, HostBackendPid, HostSessionTag from LogonInfo where Computer = 'WS-LIVE'"));
    ASSERT_EQ(bound.size(), 1);
    const QString key = bound[0][0], pid = bound[0][1], tag = bound[0][2];
    const auto state = [&] {
        for (const auto &l : quarn::locktable::read(*db->provider()->sqlConnection()))
            if (l.computer == QLatin1String("WS-LIVE"))
                return std::optional<LockState>(l.verdict.state);
        return std::optional<LockState>();
    };
    ASSERT_EQ(state(), LockState::Live);

    // The host is held still while it is attacked, so that its next beat cannot re-bind the lock
    // before the attacker has tried (a beat comes every second; a loaded machine is slower).
    ASSERT_EQ(::kill(pid_t(host->processId()), SIGSTOP), 0);
    db->exec(QStringLiteral("select pg_terminate_backend(%1, 5000)").arg(pid));
    // Another workstation dresses its own session up as the host's and tries the lock's functions.
    PlainSession attacker(ws2->url(), ws2->password());
    ASSERT_TRUE(attacker.connected());
    ASSERT_TRUE(attacker.run(QStringLiteral("set application_name = '%1'").arg(tag)).ok);
    EXPECT_EQ(attacker.run(QStringLiteral("select quarn_lock_renew('%1', repeat('p', 32))").arg(key)).first, QStringLiteral("gone"));
    EXPECT_NE(state(), LockState::Live) << "a session of another role made it look live";
    const ProcessRun swept = sweep();
    EXPECT_TRUE(swept.out.contains(QStringLiteral("已删除 0 个垃圾锁"))) << swept.out.toStdString();
    ASSERT_EQ(::kill(pid_t(host->processId()), SIGCONT), 0);

    // Its next beats reconnect and re-bind it.
    const QDeadlineTimer deadline(10000);
    while (state() != LockState::Live && !deadline.hasExpired())
        QThread::msleep(100);
    EXPECT_EQ(state(), LockState::Live);
    const auto rebound = db->rows(QStringLiteral("select HostBackendPid from LogonInfo where HostKey = '%1'").arg(key));
    ASSERT_EQ(rebound.size(), 1);
    EXPECT_NE(rebound[0][0], pid);
    EXPECT_EQ(host->state(), QProcess::Running);

    // Once an administrator removed it, the host does not write it again.
    db->exec(QStringLiteral("delete from LogonInfo where HostKey = '%1'").arg(key));
    QThread::msleep(2500);
    EXPECT_EQ(db->rows(QStringLiteral("select count(*) from LogonInfo where HostKey = '%1'").arg(key)), QList<QStringList>{{QStringLiteral("0")}});
    host->terminate();
    ASSERT_TRUE(host->waitForFinished(20000));
}

// Another database's owner, a plain role (no CREATEROLE, no superuser), sets its own database up and
// adds and removes "the same" role as an account there: nothing changes here.
TEST_F(ServerAttacks, AnotherDatabasesPlainOwnerChangesNothingHere)
{
    const QString owner = QStringLiteral("logonspy_owner_%1").arg(QCoreApplication::applicationPid());
    const QString password = QStringLiteral("pw%1").arg(QRandomGenerator::system()->generate64(), 0, 16);
    const QString database = owner + QStringLiteral("_db");
    const QUrl serverUrl(qEnvironmentVariable("LOGONSPY_TEST_PG_URL"));
    const auto server = quarn::data::DataProvider::open(serverUrl.toString());
    auto &cluster = *server->sqlConnection();
    cluster.executeWithValues(QStringLiteral("create role %1 login createdb password '%2'").arg(owner, password)); // names of ours
    const auto urlOf = [&](const QString &name) {
        QUrl url(db->url());
        url.setUserName(owner);
        url.setPath(QLatin1Char('/') + name);
        return url.toString();
    };
    {
        PlainSession own(urlOf(serverUrl.path().mid(1)), password);
        ASSERT_TRUE(own.connected()) << own.error().toStdString();
        ASSERT_TRUE(own.run(QStringLiteral("create database %1").arg(database)).ok);
    }
    EXPECT_FALSE(cluster.executeWithValues(QStringLiteral("select rolcreaterole or rolsuper from pg_roles where rolname = ?"), {owner})
                     .rows->field(0)
                     .boolean());
    const QString rights = QStringLiteral("select has_table_privilege('%1', 'logoninfo', 'delete'), "
                                          "has_function_privilege('%1', 'quarn_lock_take(text, integer, timestamp, text, text, integer)', 'execute'), "
                                          "has_table_privilege('%1', 'changejournal', 'select')")
                               .arg(ws1->name());
    const auto before = db->rows(rights);
    ASSERT_EQ(before, (QList<QStringList>{{QStringLiteral("False"), QStringLiteral("True"), QStringLiteral("False")}}));
    const auto quarnAsOwner = [&](const QStringList &arguments) {
        const ProcessRun run =
            runQuarn(QStringList{QStringLiteral("--database"), urlOf(database)} + arguments, {{QStringLiteral("PGPASSWORD"), password}});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    };
    // There the same role becomes an administrator of the administrator's identifier, then goes.
    quarnAsOwner({QStringLiteral("--create"), QStringLiteral("--add-account"), ws1->name(), QStringLiteral("--user"), AdministratorId,
                  QStringLiteral("--admin")});
    EXPECT_EQ(db->rows(rights), before);
    quarnAsOwner({QStringLiteral("--remove-account"), ws1->name()});
    EXPECT_EQ(db->rows(rights), before);
    auto host = startProcessAs(*ws1, {}, QStringLiteral("WS-HERE"));
    EXPECT_EQ(db->rows(QStringLiteral("select UserID from LogonInfo where Computer = 'WS-HERE'")), QList<QStringList>{{QStringLiteral("A01")}});
    host->terminate();
    EXPECT_TRUE(host->waitForFinished(20000));

    PlainSession own(urlOf(serverUrl.path().mid(1)), password);
    EXPECT_TRUE(own.run(QStringLiteral("drop database %1 with (force)").arg(database)).ok);
    cluster.executeWithValues(QStringLiteral("drop role %1").arg(owner));
}

// A database of the earlier rules: two cluster-wide group roles with the rights, rules that let a
// workstation change its own rows and add journal entries, advisory-lock liveness. The owner's
// --create moves it, keeping every lock, account and journal entry.
TEST_F(ServerAttacks, ADatabaseOfTheEarlierRulesIsMovedByCreateKeepingEverything)
{
    // Back to the earlier rules, as an older host's --create left them.
    for (const TestRole *r : {ws1, ws2, administrator})
        for (const char *kind : {"tables", "sequences", "functions"})
            db->exec(QStringLiteral("revoke all on all %1 in schema public from %2").arg(QLatin1String(kind), r->name()));
    const QString own = QStringLiteral("(select a.UserID from HostAccount a where a.RoleName = session_user)");
    const QStringList earlier{
        QStringLiteral("drop trigger logoninfo_journal on LogonInfo"),
        QStringLiteral("drop function quarn_journal_removal(), quarn_lock_take(text, integer, timestamp, text, text, integer), "
                       "quarn_lock_renew(text, text), quarn_lock_release(text, text), quarn_sweep_lock(text), "
                       "quarn_lock_state(integer, text, text, bigint, integer), quarn_serving_since(), quarn_schema_version()"),
        QStringLiteral("drop table ChangeJournalLock, LockRemoval, ServerTimeline"),
        QStringLiteral("alter table ChangeJournal drop column RoleName, drop column Kind"),
        QStringLiteral("alter table LogonInfo drop column HostProof, drop column HostRole, drop column HostBackendPid, drop column HostSessionTag"),
        QStringLiteral("drop policy logoninfo_read on LogonInfo"),
        QStringLiteral("drop policy logoninfo_remove on LogonInfo"),
        QStringLiteral("drop policy hostaccount_own on HostAccount"),
        QStringLiteral("alter table HostAccount disable row level security"),
        QStringLiteral("drop policy changejournal_read on ChangeJournal"),
        QStringLiteral("do $$begin if not exists (select 1 from pg_roles where rolname = 'quarn_users') then create role quarn_users nologin; end if; "
                       "exception when duplicate_object or unique_violation then null; end$$"),
        QStringLiteral("do $$begin if not exists (select 1 from pg_roles where rolname = 'quarn_admins') then create role quarn_admins nologin; end if; "
                       "exception when duplicate_object or unique_violation then null; end$$"),
        QStringLiteral("grant select, insert, update, delete on LogonInfo to quarn_users"),
        QStringLiteral("grant select on AuditProject, Operator, edustudents, HostAccount to quarn_users"),
        QStringLiteral("grant select, insert on ChangeJournal to quarn_users"),
        QStringLiteral("grant usage on sequence changejournal_entryid_seq to quarn_users"),
        QStringLiteral("create policy logoninfo_read on LogonInfo for select to quarn_users using (true)"),
        QStringLiteral("create policy logoninfo_add_own on LogonInfo for insert to quarn_users with check (UserID = %1)").arg(own),
        QStringLiteral("create policy logoninfo_change_own on LogonInfo for update to quarn_users using (UserID = %1) with check (UserID = %1)").arg(own),
        QStringLiteral("create policy logoninfo_remove_own on LogonInfo for delete to quarn_users using (UserID = %1)").arg(own),
        QStringLiteral("create policy logoninfo_remove_any on LogonInfo for delete to quarn_admins using "
                       "(exists (select 1 from HostAccount a where a.RoleName = session_user and a.Administrator))"),
        QStringLiteral("create policy changejournal_read on ChangeJournal for select to quarn_users using (true)"),
        QStringLiteral("create policy changejournal_add_own on ChangeJournal for insert to quarn_users with check (UserID = %1)").arg(own),
        QStringLiteral("create or replace function changejournal_server_time() returns trigger language plpgsql "
                       "as $$begin new.EntryTime := date_trunc('second', localtimestamp); return new; end$$"),
        QStringLiteral("create trigger changejournal_server_time before insert on ChangeJournal for each row execute function changejournal_server_time()"),
        QStringLiteral("grant quarn_users to %1, %2, %3").arg(ws1->name(), ws2->name(), administrator->name()),
        QStringLiteral("grant quarn_admins to %1").arg(administrator->name()),
        // What its hosts left: a lock with an advisory-lock key, and a journal entry.
        QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime, HostKey, HostSession, HostBeat, HostBeatEvery) "
                       "values ('WS-OLD', 1, 'A02', '2024-05-01 08:00:00', 'KEY-OLD', 123456789, 1714550400, 10)"),
        QStringLiteral("insert into ChangeJournal (EntryTime, UserID, Computer, ModuleName, Statement, RowsChanged) "
                       "values ('2024-05-01 09:00:00', 'A01', 'WS-1', 'VelmorLogonSpy.cCommander', 'delete from LogonInfo where Computer=''WS-X''', 1)"),
    };
    for (const QString &sql : earlier)
        db->exec(sql);
    const auto hasRight = [&](const QString &role, const char *table, const char *right) {
        return db->rows(QStringLiteral("select has_table_privilege('%1', '%2', '%3')").arg(role, QLatin1String(table), QLatin1String(right)))
            == QList<QStringList>{{QStringLiteral("True")}};
    };
    ASSERT_TRUE(hasRight(ws1->name(), "logoninfo", "delete")) << "the earlier rules are not in force";
    const QString locks = QStringLiteral("select Computer, ProjID, UserID, LoginTime, HostKey, HostSession from LogonInfo order by 1, 5");
    const QString accounts = QStringLiteral("select RoleName, UserID, Administrator from HostAccount order by 1");
    const QString entries = QStringLiteral("select EntryID, EntryTime, UserID, Computer, ModuleName, Statement, RowsChanged from ChangeJournal order by 1");
    const auto lockRows = db->rows(locks), accountRows = db->rows(accounts), entryRows = db->rows(entries);

    // The owner moves it (then stops: it has no account to start a host with).
    const ProcessRun moved = runQuarn({QStringLiteral("--database"), db->url(), QStringLiteral("--create")});
    EXPECT_EQ(moved.exitCode, 1) << moved.err.toStdString();
    EXPECT_TRUE(moved.err.contains(QStringLiteral("--create 已建好"))) << moved.err.toStdString();

    EXPECT_EQ(db->rows(locks), lockRows);
    EXPECT_EQ(db->rows(accounts), accountRows);
    EXPECT_EQ(db->rows(entries), entryRows);
    // The group roles carry no right here any more; the accounts' own roles have theirs.
    EXPECT_FALSE(hasRight(QStringLiteral("quarn_users"), "logoninfo", "select"));
    EXPECT_FALSE(hasRight(QStringLiteral("quarn_users"), "changejournal", "insert"));
    EXPECT_FALSE(hasRight(ws1->name(), "logoninfo", "delete"));
    EXPECT_FALSE(hasRight(ws1->name(), "changejournal", "insert"));
    EXPECT_TRUE(hasRight(ws1->name(), "logoninfo", "select"));
    EXPECT_TRUE(hasRight(administrator->name(), "logoninfo", "delete"));
    EXPECT_TRUE(hasRight(administrator->name(), "changejournal", "select"));
    // The server's record of its timelines is made, and is the owner's alone.
    EXPECT_FALSE(hasRight(ws1->name(), "servertimeline", "insert"));
    EXPECT_FALSE(hasRight(administrator->name(), "servertimeline", "delete"));

    // It works as a new one: a workstation's host starts and stops, the older host's lock is
    // unknown, the administrator's removal is the server's journal entry with the removed lock.
    auto host = startProcessAs(*ws1, {}, QStringLiteral("WS-NEW"));
    for (const auto &l : quarn::locktable::read(*db->provider()->sqlConnection())) {
        if (l.computer == QLatin1String("WS-OLD")) {
            EXPECT_EQ(l.verdict.state, LockState::Unknown);
        }
        if (l.computer == QLatin1String("WS-NEW")) {
            EXPECT_EQ(l.verdict.state, LockState::Live);
        }
    }
    host->terminate();
    EXPECT_TRUE(host->waitForFinished(20000));
    PlainSession admin(administrator->url(), administrator->password());
    ASSERT_TRUE(admin.connected());
    EXPECT_TRUE(admin.run(QStringLiteral("delete from LogonInfo where Computer = 'WS-OLD'")).ok);
    EXPECT_EQ(db->rows(QStringLiteral("select j.UserID, l.Computer, l.UserID, l.HostKey from ChangeJournal j join ChangeJournalLock l "
                                      "on l.EntryID = j.EntryID")),
              (QList<QStringList>{{AdministratorId, QStringLiteral("WS-OLD"), QStringLiteral("A02"), QStringLiteral("KEY-OLD")}}));
    PlainSession workstation(ws1->url(), ws1->password());
    ASSERT_TRUE(workstation.connected());
    EXPECT_TRUE(workstation.run(QStringLiteral("delete from LogonInfo")).error.contains(PermissionDenied));
}

} // namespace
