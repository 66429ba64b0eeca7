// What a PostgreSQL server lets each kind of account do to the host's tables, whatever the client
// claims: one table of cases, each run on a fresh database by one of the roles (two workstations,
// an administrator, a workstation mapped to the administrator's identifier, a role without an
// account), with the rows of LogonInfo and ChangeJournal, and of the lookup tables, compared
// before and after.
#include "boxanswerer.h"
#include "hostfixture.h"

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

const QString InsertJournal = QStringLiteral(
    "insert into ChangeJournal (EntryTime, UserID, Computer, ModuleName, Statement, RowsChanged) "
    "values ('2000-01-01 00:00:00', '%1', 'WS-1', null, 'delete from LogonInfo', 0)");

// A connection of libpq's own, nothing of the host's in between.
class PlainSession
{
public:
    PlainSession(const QString &url, const QString &password)
    {
        const QUrl u(url);
        const QByteArray host = u.host().toUtf8(), port = QByteArray::number(u.port(5432)), user = u.userName().toUtf8(),
                         name = u.path().mid(1).toUtf8(), secret = password.toUtf8();
        const char *const keys[] = {"host", "port", "user", "dbname", "password", nullptr};
        const char *const values[] = {host.constData(), port.constData(), user.constData(), name.constData(),
                                      secret.constData(), nullptr};
        m_conn = PQconnectdbParams(keys, values, 0);
    }
    ~PlainSession() { PQfinish(m_conn); }
    PlainSession(const PlainSession &) = delete;
    PlainSession &operator=(const PlainSession &) = delete;

    bool connected() const { return PQstatus(m_conn) == CONNECTION_OK; }
    QString error() const { return QString::fromUtf8(PQerrorMessage(m_conn)); }

    struct Result
    {
        bool ok = false;
        int rows = -1;
        QString error;
    };
    Result run(const QString &sql)
    {
        PGresult *r = PQexec(m_conn, sql.toUtf8().constData());
        Result out;
        const auto status = PQresultStatus(r);
        out.ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        out.rows = status == PGRES_TUPLES_OK ? PQntuples(r) : QByteArray(PQcmdTuples(r)).toInt();
        out.error = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        return out;
    }

private:
    PGconn *m_conn = nullptr;
};

class ServerRights : public HostFixture, public ::testing::WithParamInterface<RightsCase>
{
protected:
    Engine engine() const override { return Engine::PostgreSql; }

    void SetUp() override
    {
        HostFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const Who who = GetParam().who;
        ws1 = &addRole(QStringLiteral("A01"), TestRole::Workstation);
        ws2 = &addRole(QStringLiteral("A02"), TestRole::Workstation);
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

    const TestRole &addRole(const QString &userId, TestRole::Rights rights)
    {
        roles.push_back(std::make_unique<TestRole>(*db, userId, rights));
        return *roles.back();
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

    const TestRole *ws1 = nullptr;
    const TestRole *ws2 = nullptr;
    const TestRole *administrator = nullptr;
    const TestRole *actor = nullptr;
};

void ServerRights::act(const RightsCase &c, quarn::Host *host)
{
    switch (c.via) {
    case Via::Libpq: {
        PlainSession session(actor->url(), actor->password());
        ASSERT_TRUE(session.connected()) << session.error().toStdString();
        for (qsizetype i = 0; i < c.action.size(); ++i) {
            const auto r = session.run(c.action[i]);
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
            // Yes, OK, then "cleared" and, when nothing is left, "no locks".
            BoxAnswerer answerer({QStringLiteral("是(Y)"), QStringLiteral("确定"), QStringLiteral("确定"), QStringLiteral("确定")});
            toolbar->click(QStringLiteral("Clear"));
            ASSERT_GE(answerer.seen().size(), 3u);
            EXPECT_EQ(answerer.seen()[2].text, QStringLiteral("已清空所有的登录锁。"));
            return;
        }
        const QString computer = command.section(u' ', 1);
        for (int row = 0; row < list->count(); ++row)
            if (list->rowTexts(row)[2] == computer)
                list->selectItem(list->itemAt(row));
        BoxAnswerer answerer({QStringLiteral("确定"), QStringLiteral("确定")});
        toolbar->click(QStringLiteral("Delete"));
        ASSERT_EQ(answerer.seen().size(), 2u);
        // The module reports what it asked for; the server decided what happened.
        EXPECT_EQ(answerer.seen()[1].text, QStringLiteral("您已经删除了用户登录!"));
        return;
    }
    case Via::Process: {
        QProcess p;
        auto env = actor->environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        QTemporaryDir folder;
        // Should the host start after all, the screenshot ends it.
        p.start(QStringLiteral(QUARN_BINARY), processArguments(actor->url(), {}, QStringLiteral("WS-P"), 1) + c.action
                                                  + QStringList{QStringLiteral("--screenshot"), folder.filePath(QStringLiteral("s.png"))});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.result) << err.toStdString();
        EXPECT_TRUE(err.contains(c.refused)) << err.toStdString();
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
const QString RowSecurity = QStringLiteral("row-level security");
const QString MustBeOwner = QStringLiteral("must be owner");

INSTANTIATE_TEST_SUITE_P(Cases, ServerRights, ::testing::Values(
    // Who is logged on is the server's word.
    RightsCase{"ForgedUserIsRefused", Who::Ws1, Via::Process, {QStringLiteral("--user"), AdministratorId}, QStringLiteral("--user"), 2},
    RightsCase{"RoleWithoutAccountCannotStart", Who::NoAccount, Via::Process, {}, QStringLiteral("没有账户"), 1},
    RightsCase{"RoleWithoutAccountReadsNothing", Who::NoAccount, Via::Libpq, {QStringLiteral("select * from LogonInfo")}, PermissionDenied},

    // The module's statements through a workstation's host connection: only its own rows go.
    RightsCase{"ModuleDeleteOfAnotherWorkstation", Who::Ws1, Via::HostConnection,
               {QStringLiteral("delete from LogonInfo where Computer='WS-2'")}, {}, -1, {}, {}, {QStringLiteral("A01/WS-H/0")}},
    RightsCase{"ModuleClear", Who::Ws1, Via::HostConnection, {QStringLiteral("delete from LogonInfo ")}, {}, -1,
               {QStringLiteral("WS-1/1/A01"), QStringLiteral("WS-1/2/A01"), QStringLiteral("WS-H/1/A01")}, {}, {QStringLiteral("A01/WS-H/3")}},
    // The real window, opened for a workstation account that holds the administrator's identifier.
    RightsCase{"LookalikeWindowDelete", Who::Lookalike, Via::Window, {QStringLiteral("Delete WS-2")}, {}, -1, {}, {},
               {QStringLiteral("ADMIN/WS-H/0")}},
    RightsCase{"LookalikeWindowClear", Who::Lookalike, Via::Window, {QStringLiteral("Clear")}, {}, -1,
               {QStringLiteral("WS-ADMIN/1/ADMIN"), QStringLiteral("WS-H/1/ADMIN")}, {}, {QStringLiteral("ADMIN/WS-H/2")}},
    // The administrator's real window still works, journalled with the server's identity and time.
    RightsCase{"AdministratorWindowDelete", Who::Administrator, Via::Window, {QStringLiteral("Delete WS-2")}, {}, -1,
               {QStringLiteral("WS-2/1/A02")}, {}, {QStringLiteral("ADMIN/WS-H/1")}},
    RightsCase{"AdministratorWindowClear", Who::Administrator, Via::Window, {QStringLiteral("Clear")}, {}, -1,
               {QStringLiteral("WS-1/1/A01"), QStringLiteral("WS-1/2/A01"), QStringLiteral("WS-2/1/A02"), QStringLiteral("WS-ADMIN/1/ADMIN"),
                QStringLiteral("WS-H/1/ADMIN")}, {}, {QStringLiteral("ADMIN/WS-H/5")}},

    // LogonInfo through libpq.
    RightsCase{"EveryAccountReadsAllLocks", Who::Ws2, Via::Libpq, {QStringLiteral("select * from LogonInfo")}, {}, 4},
    RightsCase{"DeleteAnotherWorkstationsLock", Who::Ws1, Via::Libpq, {QStringLiteral("delete from LogonInfo where Computer='WS-2'")}, {}, 0},
    RightsCase{"DeleteAllLocks", Who::Ws1, Via::Libpq, {QStringLiteral("delete from LogonInfo")}, {}, 2,
               {QStringLiteral("WS-1/1/A01"), QStringLiteral("WS-1/2/A01")}},
    RightsCase{"SetRoleDoesNotWidenTheRights", Who::Ws1, Via::Libpq,
               {QStringLiteral("set role quarn_users"), QStringLiteral("delete from LogonInfo where Computer<>'WS-1'")}, {}, 0},
    RightsCase{"NoSetRoleToTheAdministrators", Who::Ws1, Via::Libpq, {QStringLiteral("set role quarn_admins")}, PermissionDenied},
    RightsCase{"AdministratorDeletesAnyLock", Who::Administrator, Via::Libpq, {QStringLiteral("delete from LogonInfo where Computer='WS-2'")}, {}, 1,
               {QStringLiteral("WS-2/1/A02")}},
    RightsCase{"InsertOwnLock", Who::Ws1, Via::Libpq,
               {QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('WS-9', 1, 'A01', '2024-05-02 09:00:00')")}, {}, 1,
               {}, {QStringLiteral("WS-9/1/A01")}},
    RightsCase{"InsertAnothersLock", Who::Ws1, Via::Libpq,
               {QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('WS-9', 1, 'A02', '2024-05-02 09:00:00')")}, RowSecurity},
    RightsCase{"AdministratorInsertsOnlyItsOwnLock", Who::Administrator, Via::Libpq,
               {QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID) values ('WS-9', 1, 'A01')")}, RowSecurity},
    RightsCase{"UpdateAnothersLock", Who::Ws1, Via::Libpq, {QStringLiteral("update LogonInfo set ProjID = 3 where Computer='WS-2'")}, {}, 0},
    RightsCase{"UpdateOwnLockToAnothers", Who::Ws1, Via::Libpq, {QStringLiteral("update LogonInfo set UserID = 'A02' where Computer='WS-1'")}, RowSecurity},
    RightsCase{"TruncateLocks", Who::Administrator, Via::Libpq, {QStringLiteral("truncate LogonInfo")}, PermissionDenied},

    // ChangeJournal.
    RightsCase{"DeleteJournalEntries", Who::Administrator, Via::Libpq, {QStringLiteral("delete from ChangeJournal")}, PermissionDenied},
    RightsCase{"UpdateJournalEntries", Who::Ws1, Via::Libpq, {QStringLiteral("update ChangeJournal set RowsChanged = 0")}, PermissionDenied},
    RightsCase{"TruncateJournal", Who::Administrator, Via::Libpq, {QStringLiteral("truncate ChangeJournal")}, PermissionDenied},
    RightsCase{"JournalEntryWithAnotherIdentifier", Who::Ws1, Via::Libpq, {InsertJournal.arg(QStringLiteral("A02"))}, RowSecurity},
    RightsCase{"JournalEntryWithoutIdentifier", Who::Administrator, Via::Libpq,
               {QStringLiteral("insert into ChangeJournal (EntryTime, Computer, Statement, RowsChanged) values (localtimestamp, 'WS-1', 'x', 0)")},
               RowSecurity},
    RightsCase{"BackDatedJournalEntryGetsTheServersTime", Who::Ws1, Via::Libpq, {InsertJournal.arg(QStringLiteral("A01"))}, {}, 1, {}, {},
               {QStringLiteral("A01/WS-1/0")}},
    RightsCase{"ClientTimeZoneDoesNotMoveTheEntryTime", Who::Ws2, Via::Libpq,
               {QStringLiteral("set TimeZone = 'Pacific/Kiritimati'"), InsertJournal.arg(QStringLiteral("A02"))}, {}, 1, {}, {},
               {QStringLiteral("A02/WS-1/0")}},

    // The rules themselves: only the owner changes them.
    RightsCase{"DropTheRefusingTrigger", Who::Administrator, Via::Libpq, {QStringLiteral("drop trigger changejournal_no_change on ChangeJournal")}, MustBeOwner},
    RightsCase{"DropTheServerTimeTrigger", Who::Ws1, Via::Libpq, {QStringLiteral("drop trigger changejournal_server_time on ChangeJournal")}, MustBeOwner},
    RightsCase{"DisableTheJournalsTriggers", Who::Administrator, Via::Libpq, {QStringLiteral("alter table ChangeJournal disable trigger all")}, MustBeOwner},
    RightsCase{"ReplaceTheRefusingFunction", Who::Ws1, Via::Libpq,
               {QStringLiteral("create or replace function changejournal_append_only() returns trigger language plpgsql as $$begin return old; end$$")},
               PermissionDenied},
    RightsCase{"SwitchOffTheLocksRules", Who::Administrator, Via::Libpq, {QStringLiteral("alter table LogonInfo disable row level security")}, MustBeOwner},
    RightsCase{"SwitchOffTheJournalsRules", Who::Ws1, Via::Libpq, {QStringLiteral("alter table ChangeJournal disable row level security")}, MustBeOwner},
    RightsCase{"DropALocksRule", Who::Ws1, Via::Libpq, {QStringLiteral("drop policy logoninfo_remove_own on LogonInfo")}, MustBeOwner},
    RightsCase{"AddALocksRule", Who::Ws1, Via::Libpq,
               {QStringLiteral("create policy mine on LogonInfo for delete to quarn_users using (true)")}, MustBeOwner},

    // The lookup tables and the accounts: read only.
    RightsCase{"ReadTheLookups", Who::Ws1, Via::Libpq,
               {QStringLiteral("select * from AuditProject, Operator, edustudents, HostAccount")}, {}, 1 * 1 * 1 * 3},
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

    struct Run
    {
        int exitCode = -1;
        QString out, err;
    };
    // `offscreen`: a window is wanted (drawn offscreen); otherwise there is no display at all.
    static Run quarn(const QStringList &arguments, QProcessEnvironment env = QProcessEnvironment::systemEnvironment(),
                     bool offscreen = false)
    {
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        if (offscreen)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUARN_BINARY), arguments);
        Run run;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "quarn did not finish";
            return run;
        }
        run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        run.out = QString::fromUtf8(p.readAllStandardOutput());
        run.err = QString::fromUtf8(p.readAllStandardError());
        return run;
    }
    Run asOwner(QStringList arguments) const { return quarn(QStringList{QStringLiteral("--database"), db->url()} + arguments); }
    // A host of `role` that starts, takes its picture and exits.
    Run start(const TestRole &role) const
    {
        auto env = role.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUARN_BINARY),
                processArguments(role.url(), {}, QStringLiteral("WS-P"), 1)
                    << QStringLiteral("--screenshot") << folder.filePath(QStringLiteral("shot.png")));
        Run run;
        EXPECT_TRUE(p.waitForFinished(60000));
        run.exitCode = p.exitCode();
        run.err = QString::fromUtf8(p.readAllStandardError());
        return run;
    }
    QList<QStringList> accounts() const { return db->rows(QStringLiteral("select RoleName, UserID, Administrator from HostAccount order by 1")); }
    bool member(const TestRole &role, const char *group) const
    {
        return db->rows(QStringLiteral("select pg_has_role('%1', '%2', 'member')").arg(role.name(), QLatin1String(group))).value(0).value(0)
            == QLatin1String("True");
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
    EXPECT_TRUE(member(role, "quarn_users"));
    EXPECT_FALSE(member(role, "quarn_admins"));
    run = start(role);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();

    // Again, as an administrator: the account is replaced, not doubled.
    run = asOwner({QStringLiteral("--add-account"), role.name(), QStringLiteral("--user"), QStringLiteral("A05"), QStringLiteral("--admin")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(accounts(), (QList<QStringList>{{role.name(), QStringLiteral("A05"), QStringLiteral("True")}}));
    EXPECT_TRUE(member(role, "quarn_admins"));

    run = asOwner({QStringLiteral("--remove-account"), role.name()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(accounts().isEmpty());
    EXPECT_FALSE(member(role, "quarn_users"));
    EXPECT_FALSE(member(role, "quarn_admins"));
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
        EXPECT_FALSE(member(other, "quarn_users"));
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
        // Still in force.
        PlainSession session(role.url(), role.password());
        ASSERT_TRUE(session.connected()) << session.error().toStdString();
        const auto r = session.run(QStringLiteral("delete from LogonInfo"));
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.rows, 0);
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
    db->exec(QStringLiteral("drop trigger changejournal_server_time on ChangeJournal"));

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
    EXPECT_EQ(db->rows(QStringLiteral("select count(*) from pg_trigger where tgname = 'changejournal_server_time'")),
              QList<QStringList>{{QStringLiteral("1")}});
    EXPECT_EQ(db->rows(QStringLiteral("select count(*) from pg_policy where polrelid = 'logoninfo'::regclass")),
              QList<QStringList>{{QStringLiteral("5")}});
}

} // namespace
