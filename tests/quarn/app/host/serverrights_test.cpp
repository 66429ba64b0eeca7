// What a PostgreSQL server lets each kind of account do to the host's tables, whatever the client
// claims: one table of cases, each run on a fresh database by one of the roles (two workstations,
// an administrator, a workstation mapped to the administrator's identifier, a role without an
// account), with the rows of LogonInfo and ChangeJournal, and of the lookup tables, compared
// before and after.
#include "boxanswerer.h"
#include "pgrolesfixture.h"
#include "plainsession.h"

#include "quarn/app/host/mainwindow.h"

#include "platform/com/registry.h"
#include "platform/controls/form.h"
#include "platform/controls/listview.h"
#include "platform/controls/toolbar.h"
#include "platform/error.h"

#include <QUrl>

#include <libpq-fe.h>

#include <algorithm>

namespace {

using quarn::data::Engine;
const QString &AdministratorId = HostFixture::AdministratorId;

// Who acts. Every case has the workstations ws1 (A01) and ws2 (A02); the administrator's role
// (the administrator's identifier, administrator's rights) too, except where a workstation
// account holds that identifier (Lookalike).
enum class Who { Ws1, Ws2, Administrator, Lookalike, NoAccount };
// How: statements through libpq on a connection of the role's own; the same through the
// connection a host of that role hands to modules (journalled, as the module's statements are);
// the manager's real window in such a host ("Delete WS-x" or "Clear"); a quarn process as the
// role, with further arguments.
enum class Via { Libpq, HostConnection, Window, Process };

struct RightsCase
{
    const char *name;
    Who who;
    Via via;
    QStringList action = {};
    QString refused = {};   // empty: the action goes through; else a text of the refusal
    int result = -1;        // Libpq: rows the last statement changed or returned; Process: exit code; -1: not checked
    QStringList gone = {};  // locks removed, "Computer/ProjID/UserID" ("ADMIN": the administrator's identifier)
    QStringList added = {}; // locks added, the same way
    QStringList journalled = {}; // journal entries added, "UserID/Computer/RowsChanged"
};

void PrintTo(const RightsCase &c, std::ostream *os) { *os << c.name; }

const QString HostComputer = QStringLiteral("WS-H"); // the workstation of a host a case starts
// Where the server's journal says a removal came from: the client's address.
const QString Client = QStringLiteral("127.0.0.1");

const QString InsertJournal = QStringLiteral(
    "insert into ChangeJournal (EntryTime, UserID, Computer, ModuleName, Statement, RowsChanged) "
    "values ('2000-01-01 00:00:00', '%1', 'WS-1', null, 'delete from LogonInfo', 0)");

class ServerRights : public PgRolesFixture, public ::testing::WithParamInterface<RightsCase>
{
protected:
    void SetUp() override
    {
        PgRolesFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const Who who = GetParam().who;
        if (who == Who::Lookalike)
            actor = &addRole(AdministratorId, TestRole::Workstation);
        else
            administrator = &addRole(AdministratorId, TestRole::Administrator);
        if (who == Who::NoAccount)
            actor = &addRole(QStringLiteral("A09"), TestRole::NoAccount);
        if (who == Who::Ws1)
            actor = ws1;
        else if (who == Who::Ws2)
            actor = ws2;
        else if (who == Who::Administrator)
            actor = administrator;

        const QString lock = QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('%1', %2, '%3', '2024-05-01 08:00:00')");
        db->exec(lock.arg(QStringLiteral("WS-1")).arg(1).arg(QStringLiteral("A01")));
        db->exec(lock.arg(QStringLiteral("WS-1")).arg(2).arg(QStringLiteral("A01")));
        db->exec(lock.arg(QStringLiteral("WS-2")).arg(1).arg(QStringLiteral("A02")));
        db->exec(lock.arg(QStringLiteral("WS-ADMIN")).arg(1).arg(AdministratorId));
        db->exec(QStringLiteral("insert into edustudents (ID, name, academy) values (20230101, '陈思远', '审计学院')"));
        db->exec(InsertJournal.arg(QStringLiteral("A02")));
    }

    struct Tables
    {
        QList<QStringList> locks, journal, lookups;
    };
    Tables read() const
    {
        Tables t;
        t.locks = db->rows(QStringLiteral("select Computer, ProjID, UserID, LoginTime from LogonInfo order by 1, 2, 3"));
        t.journal = db->rows(QStringLiteral("select EntryID, EntryTime, UserID, Computer, ModuleName, Statement, RowsChanged "
                                            "from ChangeJournal order by EntryID"));
        for (const char *table : {"AuditProject", "Operator", "edustudents", "HostAccount"})
            for (QStringList row : db->rows(QStringLiteral("select * from %1 order by 1").arg(QLatin1String(table))))
                t.lookups.append(row << QLatin1String(table));
        return t;
    }
    QString serverTime() const
    {
        return db->rows(QStringLiteral("select date_trunc('second', localtimestamp)")).value(0).value(0);
    }
    static QString named(QString userId) { return userId == AdministratorId ? QStringLiteral("ADMIN") : userId; }
    static QString lockKey(const QStringList &row) { return QStringList{row[0], row[1], named(row[2])}.join(u'/'); }

    // The connection that the host hands to modules, reached as a module reaches it.
    static host::ComPtr<host::IDatabaseConnection> modulesConnection()
    {
        auto application = platform::ComponentRegistry::instance().create<host::IHostApplication>(host::IHostApplication::clsid);
        return application->environment()->provider()->connection();
    }

    void act(const RightsCase &c, quarn::Host *host);

    const TestRole *actor = nullptr;
};

void ServerRights::act(const RightsCase &c, quarn::Host *host)
{
    switch (c.via) {
    case Via::Libpq: {
        PlainSession session(actor->url(), actor->password());
        ASSERT_TRUE(session.connected()) << session.error().toStdString();
        for (qsizetype i = 0; i < c.action.size(); ++i) {
            // {owner} and {admin}: the roles of the tables' owner and of the administrator.
            QString sql = c.action[i];
            sql.replace(QLatin1String("{owner}"), QUrl(db->url()).userName());
            if (administrator)
                sql.replace(QLatin1String("{admin}"), administrator->name());
            const auto r = session.run(sql);
            if (i + 1 < c.action.size()) {
                ASSERT_TRUE(r.ok) << c.action[i].toStdString() << ": " << r.error.toStdString();
                continue;
            }
            if (!c.refused.isEmpty()) {
                EXPECT_FALSE(r.ok) << "went through: " << c.action[i].toStdString();
                EXPECT_TRUE(r.error.contains(c.refused)) << r.error.toStdString();
            } else {
                EXPECT_TRUE(r.ok) << r.error.toStdString();
                if (c.result >= 0) {
                    EXPECT_EQ(r.rows, c.result);
                }
            }
        }
        return;
    }
    case Via::HostConnection: {
        const auto connection = modulesConnection();
        for (const QString &sql : c.action) {
            try {
                connection->execute(sql, host::IDatabaseConnection::Text);
                EXPECT_TRUE(c.refused.isEmpty()) << "went through: " << sql.toStdString();
            } catch (const platform::Error &e) {
                EXPECT_FALSE(c.refused.isEmpty()) << e.what();
                EXPECT_TRUE(e.description().contains(c.refused)) << e.what();
            }
        }
        return;
    }
    case Via::Window: {
        host->runCommand(QStringLiteral("SPY"));
        platform::ListView *list = managerList(*host);
        ASSERT_NE(list, nullptr) << "the module refused the window";
        auto *toolbar = managerWindow(*host)->findChild<platform::Toolbar *>(QStringLiteral("Toolbar1"));
        const QString command = c.action.value(0);
        if (command == QLatin1String("Clear")) {
            // Yes, OK, then "cleared" and, when nothing is left, "no locks"; or the server's refusal.
            BoxAnswerer answerer({QStringLiteral("是(Y)"), QStringLiteral("确定"), QStringLiteral("确定"), QStringLiteral("确定")});
            toolbar->click(QStringLiteral("Clear"));
            ASSERT_GE(answerer.seen().size(), 3u);
            if (c.refused.isEmpty())
                EXPECT_EQ(answerer.seen()[2].text, QStringLiteral("已清空所有的登录锁。"));
            else
                EXPECT_TRUE(answerer.seen()[2].text.contains(c.refused)) << answerer.seen()[2].text.toStdString();
            return;
        }
        const QString computer = command.section(u' ', 1);
        for (int row = 0; row < list->count(); ++row)
            if (list->rowTexts(row)[2] == computer)
                list->selectItem(list->itemAt(row));
        BoxAnswerer answerer({QStringLiteral("确定"), QStringLiteral("确定")});
        toolbar->click(QStringLiteral("Delete"));
        ASSERT_EQ(answerer.seen().size(), 2u);
        // The module reports what it asked for, or the server's refusal.
        if (c.refused.isEmpty())
            EXPECT_EQ(answerer.seen()[1].text, QStringLiteral("您已经删除了用户登录!"));
        else
            EXPECT_TRUE(answerer.seen()[1].text.contains(c.refused)) << answerer.seen()[1].text.toStdString();
        return;
    }
    case Via::Process: {
        QTemporaryDir folder;
        // Should the host start after all, the screenshot ends it.
        const ProcessRun run =
            runQuarnAs(*actor, processArguments(actor->url(), {}, QStringLiteral("WS-P"), 1) + c.action
                                   + QStringList{QStringLiteral("--screenshot"), folder.filePath(QStringLiteral("s.png"))});
        EXPECT_EQ(run.status, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, c.result) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.refused)) << run.err.toStdString();
        return;
    }
    }
}

TEST_P(ServerRights, ServerDecides)
{
    const RightsCase &c = GetParam();
    quarn::Host *host = nullptr;
    if (c.via == Via::HostConnection || c.via == Via::Window)
        host = &startHostAs(*actor, HostComputer); // no --user: the server says who it is
    if (host) {
        ASSERT_EQ(host->userId(), actor->userId());
    }

    const Tables before = read();
    const QString from = serverTime();
    act(c, host);
    const QString to = serverTime();
    const Tables after = read();

    EXPECT_EQ(after.lookups, before.lookups);

    QStringList beforeKeys, afterKeys;
    for (const auto &row : before.locks)
        beforeKeys << lockKey(row);
    for (const auto &row : after.locks)
        afterKeys << lockKey(row);
    for (const QString &key : c.gone)
        EXPECT_TRUE(beforeKeys.contains(key)) << "the case removes a lock that was not there: " << key.toStdString();
    QList<QStringList> kept, stayed;
    QStringList addedKeys;
    for (const auto &row : before.locks)
        if (!c.gone.contains(lockKey(row)))
            kept << row;
    for (const auto &row : after.locks) {
        if (c.added.contains(lockKey(row)))
            addedKeys << lockKey(row);
        else
            stayed << row;
    }
    EXPECT_EQ(stayed, kept) << "LogonInfo before: " << beforeKeys.join(u' ').toStdString()
                            << "\nafter: " << afterKeys.join(u' ').toStdString();
    addedKeys.sort();
    QStringList expectedAdded = c.added;
    expectedAdded.sort();
    EXPECT_EQ(addedKeys, expectedAdded);

    ASSERT_GE(after.journal.size(), before.journal.size());
    EXPECT_EQ(after.journal.mid(0, before.journal.size()), before.journal) << "a journal entry was changed or removed";
    QStringList journalled;
    for (const auto &row : after.journal.mid(before.journal.size())) {
        journalled << QStringList{named(row[2]), row[3], row[6]}.join(u'/');
        // The server's time, whatever the client sent.
        EXPECT_GE(row[1], from);
        EXPECT_LE(row[1], to);
    }
    EXPECT_EQ(journalled, c.journalled);
}

const QString PermissionDenied = QStringLiteral("permission denied");
const QString MustBeOwner = QStringLiteral("must be owner");

INSTANTIATE_TEST_SUITE_P(Cases, ServerRights, ::testing::Values(
    // Who is logged on is the server's word.
    RightsCase{"ForgedUserIsRefused", Who::Ws1, Via::Process, {QStringLiteral("--user"), AdministratorId}, QStringLiteral("--user"), 2},
    RightsCase{"RoleWithoutAccountCannotStart", Who::NoAccount, Via::Process, {}, QStringLiteral("没有账户"), 1},
    RightsCase{"RoleWithoutAccountReadsNothing", Who::NoAccount, Via::Libpq, {QStringLiteral("select * from LogonInfo")}, PermissionDenied},

    // The module's statements through a workstation's host connection: a workstation removes no
    // lock itself, not even its own (its host's logoff goes through the server's function).
    RightsCase{"ModuleDeleteOfAnotherWorkstation", Who::Ws1, Via::HostConnection,
               {QStringLiteral("delete from LogonInfo where Computer='WS-2'")}, PermissionDenied},
    RightsCase{"ModuleClear", Who::Ws1, Via::HostConnection, {QStringLiteral("delete from LogonInfo ")}, PermissionDenied},
    // The real window, opened for a workstation account that holds the administrator's identifier.
    RightsCase{"LookalikeWindowDelete", Who::Lookalike, Via::Window, {QStringLiteral("Delete WS-2")}, PermissionDenied},
    RightsCase{"LookalikeWindowClear", Who::Lookalike, Via::Window, {QStringLiteral("Clear")}, PermissionDenied},
    // The administrator's real window still works, journalled by the server with what it knows.
    RightsCase{"AdministratorWindowDelete", Who::Administrator, Via::Window, {QStringLiteral("Delete WS-2")}, {}, -1,
               {QStringLiteral("WS-2/1/A02")}, {}, {QStringLiteral("ADMIN/") + Client + QStringLiteral("/1")}},
    RightsCase{"AdministratorWindowClear", Who::Administrator, Via::Window, {QStringLiteral("Clear")}, {}, -1,
               {QStringLiteral("WS-1/1/A01"), QStringLiteral("WS-1/2/A01"), QStringLiteral("WS-2/1/A02"), QStringLiteral("WS-ADMIN/1/ADMIN"),
                QStringLiteral("WS-H/1/ADMIN")}, {}, {QStringLiteral("ADMIN/") + Client + QStringLiteral("/5")}},

    // LogonInfo through libpq.
    RightsCase{"EveryAccountReadsAllLocks", Who::Ws2, Via::Libpq, {QStringLiteral("select * from LogonInfo")}, {}, 4},
    RightsCase{"DeleteAnotherWorkstationsLock", Who::Ws1, Via::Libpq, {QStringLiteral("delete from LogonInfo where Computer='WS-2'")}, PermissionDenied},
    RightsCase{"DeleteAllLocks", Who::Ws1, Via::Libpq, {QStringLiteral("delete from LogonInfo")}, PermissionDenied},
    RightsCase{"SetRoleDoesNotWidenTheRights", Who::Ws1, Via::Libpq, {QStringLiteral("set role {admin}")}, PermissionDenied},
    RightsCase{"NoSetRoleToTheOwner", Who::Ws1, Via::Libpq, {QStringLiteral("set role {owner}")}, PermissionDenied},
    RightsCase{"AdministratorDeletesAnyLock", Who::Administrator, Via::Libpq, {QStringLiteral("delete from LogonInfo where Computer='WS-2'")}, {}, 1,
               {QStringLiteral("WS-2/1/A02")}, {}, {QStringLiteral("ADMIN/") + Client + QStringLiteral("/1")}},
    RightsCase{"InsertOwnLock", Who::Ws1, Via::Libpq,
               {QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('WS-9', 1, 'A01', '2024-05-02 09:00:00')")},
               PermissionDenied},
    RightsCase{"InsertAnothersLock", Who::Ws1, Via::Libpq,
               {QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('WS-9', 1, 'A02', '2024-05-02 09:00:00')")}, PermissionDenied},
    RightsCase{"AdministratorInsertsNoLock", Who::Administrator, Via::Libpq,
               {QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID) values ('WS-9', 1, 'A01')")}, PermissionDenied},
    RightsCase{"UpdateAnothersLock", Who::Ws1, Via::Libpq, {QStringLiteral("update LogonInfo set ProjID = 3 where Computer='WS-2'")}, PermissionDenied},
    RightsCase{"UpdateOwnLockToAnothers", Who::Ws1, Via::Libpq, {QStringLiteral("update LogonInfo set UserID = 'A02' where Computer='WS-1'")}, PermissionDenied},
    RightsCase{"TruncateLocks", Who::Administrator, Via::Libpq, {QStringLiteral("truncate LogonInfo")}, PermissionDenied},

    // ChangeJournal: written by the server only.
    RightsCase{"DeleteJournalEntries", Who::Administrator, Via::Libpq, {QStringLiteral("delete from ChangeJournal")}, PermissionDenied},
    RightsCase{"UpdateJournalEntries", Who::Ws1, Via::Libpq, {QStringLiteral("update ChangeJournal set RowsChanged = 0")}, PermissionDenied},
    RightsCase{"TruncateJournal", Who::Administrator, Via::Libpq, {QStringLiteral("truncate ChangeJournal")}, PermissionDenied},
    RightsCase{"JournalEntryWithAnotherIdentifier", Who::Ws1, Via::Libpq, {InsertJournal.arg(QStringLiteral("A02"))}, PermissionDenied},
    RightsCase{"JournalEntryWithoutIdentifier", Who::Administrator, Via::Libpq,
               {QStringLiteral("insert into ChangeJournal (EntryTime, Computer, Statement, RowsChanged) values (localtimestamp, 'WS-1', 'x', 0)")},
               PermissionDenied},
    RightsCase{"BackDatedJournalEntry", Who::Ws1, Via::Libpq, {InsertJournal.arg(QStringLiteral("A01"))}, PermissionDenied},
    RightsCase{"ClientTimeZoneDoesNotMoveTheEntryTime", Who::Administrator, Via::Libpq,
               {QStringLiteral("set TimeZone = 'Pacific/Kiritimati'"), QStringLiteral("delete from LogonInfo where Computer='WS-2'")}, {}, 1,
               {QStringLiteral("WS-2/1/A02")}, {}, {QStringLiteral("ADMIN/") + Client + QStringLiteral("/1")}},

    // The rules themselves: only the owner changes them.
    RightsCase{"DropTheRefusingTrigger", Who::Administrator, Via::Libpq, {QStringLiteral("drop trigger changejournal_no_change on ChangeJournal")}, MustBeOwner},
    RightsCase{"DropTheJournallingTrigger", Who::Ws1, Via::Libpq, {QStringLiteral("drop trigger logoninfo_journal on LogonInfo")}, MustBeOwner},
    RightsCase{"DisableTheJournalsTriggers", Who::Administrator, Via::Libpq, {QStringLiteral("alter table ChangeJournal disable trigger all")}, MustBeOwner},
    RightsCase{"ReplaceTheRefusingFunction", Who::Ws1, Via::Libpq,
               {QStringLiteral("create or replace function changejournal_append_only() returns trigger language plpgsql as $$begin return old; end$$")},
               PermissionDenied},
    RightsCase{"SwitchOffTheLocksRules", Who::Administrator, Via::Libpq, {QStringLiteral("alter table LogonInfo disable row level security")}, MustBeOwner},
    RightsCase{"SwitchOffTheJournalsRules", Who::Ws1, Via::Libpq, {QStringLiteral("alter table ChangeJournal disable row level security")}, MustBeOwner},
    // The record of when this server began to serve its timeline, from which the time hosts have
    // to re-bind counts: written by the owner's function only, never moved by hand.
    RightsCase{"BackDateTheServersTimeline", Who::Ws1, Via::Libpq,
               {QStringLiteral("insert into ServerTimeline (SystemId, Timeline, FirstSeen) values ('x', 2, 0)")}, PermissionDenied},
    RightsCase{"ForgetTheServersTimeline", Who::Administrator, Via::Libpq, {QStringLiteral("delete from ServerTimeline")}, PermissionDenied},
    RightsCase{"DropALocksRule", Who::Ws1, Via::Libpq, {QStringLiteral("drop policy logoninfo_remove on LogonInfo")}, MustBeOwner},
    RightsCase{"AddALocksRule", Who::Ws1, Via::Libpq,
               {QStringLiteral("create policy mine on LogonInfo for delete to public using (true)")}, MustBeOwner},

    // The lookup tables and the accounts: read only, and of the accounts its own only.
    RightsCase{"ReadTheLookups", Who::Ws1, Via::Libpq,
               {QStringLiteral("select * from AuditProject, Operator, edustudents, HostAccount")}, {}, 1 * 1 * 1 * 1},
    RightsCase{"InsertIntoALookup", Who::Ws1, Via::Libpq, {QStringLiteral("insert into AuditProject (XMID, XMMC) values (9, 'x')")}, PermissionDenied},
    RightsCase{"UpdateALookup", Who::Administrator, Via::Libpq, {QStringLiteral("update Operator set CZYMC = 'x'")}, PermissionDenied},
    RightsCase{"DeleteFromALookup", Who::Ws2, Via::Libpq, {QStringLiteral("delete from edustudents")}, PermissionDenied},
    RightsCase{"MakeOneselfAnAdministrator", Who::Ws1, Via::Libpq,
               {QStringLiteral("update HostAccount set Administrator = true where RoleName = session_user")}, PermissionDenied},
    RightsCase{"TakeAnotherIdentifier", Who::Ws1, Via::Libpq,
               {QStringLiteral("insert into HostAccount (RoleName, UserID) values ('someone', 'A02x')")}, PermissionDenied}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// quarn --add-account / --remove-account / --create as the owner of the host's tables runs them
// from a shell: no display.
class AccountsCommand : public HostFixture
{
protected:
    Engine engine() const override { return Engine::PostgreSql; }

    using Run = ProcessRun;
    // `offscreen`: a window is wanted (drawn offscreen); otherwise there is no display at all.
    static Run quarn(const QStringList &arguments, QProcessEnvironment env = QProcessEnvironment::systemEnvironment(),
                     bool offscreen = false)
    {
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        if (offscreen)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return runQuarn(arguments, env);
    }
    Run asOwner(QStringList arguments) const { return quarn(QStringList{QStringLiteral("--database"), db->url()} + arguments); }
    // A host of `role` that starts, takes its picture and exits.
    Run start(const TestRole &role) const
    {
        return runQuarnAs(role, processArguments(role.url(), {}, QStringLiteral("WS-P"), 1)
                                    << QStringLiteral("--screenshot") << folder.filePath(QStringLiteral("shot.png")));
    }
    QList<QStringList> accounts() const { return db->rows(QStringLiteral("select RoleName, UserID, Administrator from HostAccount order by 1")); }
    // What the owner's grants let `role` do here: "lock" (its host's lock functions), "delete"
    // (the module's removals), "journal" (read it), "sweep".
    QStringList rightsOf(const TestRole &role) const
    {
        const auto row = db->rows(QStringLiteral("select has_function_privilege('%1', 'quarn_lock_take(text, integer, timestamp, text, text, integer)', 'execute'), "
                                                 "has_table_privilege('%1', 'logoninfo', 'delete'), "
                                                 "has_table_privilege('%1', 'changejournal', 'select'), "
                                                 "has_function_privilege('%1', 'quarn_sweep_lock(text)', 'execute')")
                                      .arg(role.name()))
                             .value(0);
        QStringList rights;
        const char *names[] = {"lock", "delete", "journal", "sweep"};
        for (int i = 0; i < 4; ++i)
            if (row.value(i) == QLatin1String("True"))
                rights << QLatin1String(names[i]);
        return rights;
    }
    QTemporaryDir folder;
};

TEST_F(AccountsCommand, OwnerAddsReplacesAndRemovesAccounts)
{
    roles.push_back(std::make_unique<TestRole>(*db, QString(), TestRole::NoAccount));
    const TestRole &role = *roles.back();
    EXPECT_EQ(start(role).exitCode, 1);

    Run run = asOwner({QStringLiteral("--add-account"), role.name(), QStringLiteral("--user"), QStringLiteral("A05")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(role.name())) << run.out.toStdString();
    EXPECT_EQ(accounts(), (QList<QStringList>{{role.name(), QStringLiteral("A05"), QStringLiteral("False")}}));
    EXPECT_EQ(rightsOf(role), QStringList{QStringLiteral("lock")});
    run = start(role);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();

    // Again, as an administrator: the account is replaced, not doubled.
    run = asOwner({QStringLiteral("--add-account"), role.name(), QStringLiteral("--user"), QStringLiteral("A05"), QStringLiteral("--admin")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(accounts(), (QList<QStringList>{{role.name(), QStringLiteral("A05"), QStringLiteral("True")}}));
    EXPECT_EQ(rightsOf(role), (QStringList{QStringLiteral("lock"), QStringLiteral("delete"), QStringLiteral("journal"),
                                           QStringLiteral("sweep")}));

    run = asOwner({QStringLiteral("--remove-account"), role.name()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(accounts().isEmpty());
    EXPECT_TRUE(rightsOf(role).isEmpty());
    run = start(role);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("没有账户"))) << run.err.toStdString();
    run = asOwner({QStringLiteral("--remove-account"), role.name()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("没有账户"))) << run.err.toStdString();
}

TEST_F(AccountsCommand, RefusesWhatWouldVoidTheRules)
{
    roles.push_back(std::make_unique<TestRole>(*db, QStringLiteral("A01")));
    const TestRole &ws = *roles.back();
    roles.push_back(std::make_unique<TestRole>(*db, QString(), TestRole::NoAccount));
    const TestRole &other = *roles.back();
    const QString owner = QUrl(db->url()).userName();
    const auto before = accounts();

    const struct
    {
        const char *name;
        QStringList arguments;
        QProcessEnvironment env;
        QString inMessage;
    } cases[] = {
        {"IdentifierOfAnotherRole", {QStringLiteral("--add-account"), other.name(), QStringLiteral("--user"), QStringLiteral("A01")},
         QProcessEnvironment::systemEnvironment(), ws.name()},
        {"OwnerAsAWorkstation", {QStringLiteral("--add-account"), owner, QStringLiteral("--user"), QStringLiteral("A07")},
         QProcessEnvironment::systemEnvironment(), QStringLiteral("--admin")},
        {"NoSuchRole", {QStringLiteral("--add-account"), QStringLiteral("nobody_at_all"), QStringLiteral("--user"), QStringLiteral("A07")},
         QProcessEnvironment::systemEnvironment(), QStringLiteral("createuser")},
        // A workstation keeps no accounts, its own included.
        {"WorkstationAddsAnAccount", {QStringLiteral("--add-account"), ws.name(), QStringLiteral("--user"), QStringLiteral("A01"), QStringLiteral("--admin")},
         ws.environment(), PermissionDenied},
        {"WorkstationRemovesAnAccount", {QStringLiteral("--remove-account"), ws.name()}, ws.environment(), PermissionDenied},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString url = c.env.value(QStringLiteral("PGPASSWORD")) == ws.password() ? ws.url() : db->url();
        const Run run = quarn(QStringList{QStringLiteral("--database"), url} + c.arguments, c.env);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.inMessage)) << run.err.toStdString();
        EXPECT_EQ(accounts(), before);
        EXPECT_TRUE(rightsOf(other).isEmpty());
    }
}

TEST_F(AccountsCommand, CreateRunsAgainWithoutLosingRowsAccountsOrRules)
{
    db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('WS-2', 1, 'A02', '2024-05-01 08:00:00')"));
    roles.push_back(std::make_unique<TestRole>(*db, QString(), TestRole::NoAccount));
    const TestRole &role = *roles.back();
    const QString rules = QStringLiteral("select count(*) from pg_policy where polrelid in ('logoninfo'::regclass, 'changejournal'::regclass)");
    const auto policies = db->rows(rules);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const Run run = asOwner({QStringLiteral("--create"), QStringLiteral("--add-account"), role.name(), QStringLiteral("--user"), QStringLiteral("A01")});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(accounts(), (QList<QStringList>{{role.name(), QStringLiteral("A01"), QStringLiteral("False")}}));
        EXPECT_EQ(db->rows(rules), policies);
        EXPECT_EQ(count(QStringLiteral("LogonInfo")), 1);
        EXPECT_EQ(count(QStringLiteral("Operator")), 1);
        // Still in force: a workstation removes no lock.
        PlainSession session(role.url(), role.password());
        ASSERT_TRUE(session.connected()) << session.error().toStdString();
        const auto r = session.run(QStringLiteral("delete from LogonInfo"));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(PermissionDenied)) << r.error.toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("LogonInfo")), 1);
}

} // namespace

namespace {

// A database made before there were accounts: no host starts on it until the owner runs --create.
TEST_F(AccountsCommand, DatabaseWithoutAccountsNeedsTheOwnersCreate)
{
    roles.push_back(std::make_unique<TestRole>(*db, QStringLiteral("A01")));
    const TestRole &ws = *roles.back();
    db->exec(QStringLiteral("drop table HostAccount cascade")); // its rules go with it
    db->exec(QStringLiteral("drop function quarn_schema_version()"));

    Run run = start(ws);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("HostAccount")) && run.err.contains(QStringLiteral("--create"))) << run.err.toStdString();
    EXPECT_EQ(count(QStringLiteral("LogonInfo")), 0);

    // The owner's host start with --create brings the tables and rules back, and then stops:
    // the owner has no account either. The workstation's account went with the old table.
    run = quarn({QStringLiteral("--database"), db->url(), QStringLiteral("--create"), QStringLiteral("--screenshot"),
                 folder.filePath(QStringLiteral("owner.png"))},
                QProcessEnvironment::systemEnvironment(), true);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("没有账户")) && run.err.contains(QStringLiteral("--create 已建好"))) << run.err.toStdString();
    EXPECT_EQ(start(ws).exitCode, 1);

    run = asOwner({QStringLiteral("--add-account"), ws.name(), QStringLiteral("--user"), QStringLiteral("A01")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = start(ws);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(db->rows(QStringLiteral("select count(*) from pg_trigger where tgname = 'logoninfo_journal'")),
              QList<QStringList>{{QStringLiteral("1")}});
    EXPECT_EQ(db->rows(QStringLiteral("select count(*) from pg_policy where polrelid = 'logoninfo'::regclass")),
              QList<QStringList>{{QStringLiteral("2")}});
}

} // namespace
