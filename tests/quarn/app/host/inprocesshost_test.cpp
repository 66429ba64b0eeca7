// A host in the test's process: its lock at start and shutdown, the menu command, refusals and
// failing loads.
#include "boxanswerer.h"
#include "hostfixture.h"

#include "quarn/app/locks/logonlock.h"
#include "quarn/app/host/mainwindow.h"
#include "quarn/app/host/resourceloader.h"

#include "platform/com/registry.h"
#include "platform/com/singletonfactory.h"
#include "platform/controls/form.h"
#include "platform/controls/listview.h"
#include "platform/error.h"

#include <QAction>
#include <QDateTime>
#include <QRegularExpression>

#include <stdexcept>

namespace {

// These tests run a real host inside the test's own process and check what it leaves in the lock
// table, which child windows it opens and which message boxes it shows. A typical test starts a
// host through the fixture, puts a BoxAnswerer in place, sends the SPY command directly or through
// the menu action, and then reads the boxes seen, the windows and the rows. The component registry
// is shared by the whole process, so a test that swaps a registration or the registry path has to
// mind what the module has already picked up and what the next command will find.
const QString Refusal = QStringLiteral("只有管理员可以使用用户登录管理器！");

using InProcessHostTest = HostFixture;

TEST_F(InProcessHostTest, StartWritesItsLockAndShutdownRemovesIt)
{
    // The lower bound is taken before the start, because the lock is stamped somewhere inside
    // startHost.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    auto &host = startHost(QStringLiteral("A01"), QStringLiteral("审计一科-PC01"), 1);

    const auto rows = locks();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].mid(0, 3), (QStringList{QStringLiteral("审计一科-PC01"), QStringLiteral("1"), QStringLiteral("A01")}));
    // The shape is asserted first, so that a malformed stamp ends the test here instead of being
    // parsed into an invalid date and compared.
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(rows[0][3]).hasMatch())
        << rows[0][3].toStdString();
    const QDateTime stamped = QDateTime::fromString(rows[0][3], QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The stamp has whole seconds only, so the bound is cut to whole seconds too. A start at
    // 10:00:05.300 gives a bound of 10:00:04.000 and a stamp of 10:00:05.
    EXPECT_GE(stamped, before.addMSecs(-before.time().msec()));
    EXPECT_LE(stamped, QDateTime::currentDateTime());
    EXPECT_EQ(host.logonLock()->row().loginTime, rows[0][3]);

    host.shutdown();
    EXPECT_TRUE(locks().isEmpty());
}

// A delete that matched on the four visible values would take the twin row as well and leave 4
// rows. The expected 5, with one of the identical pair still there, shows that the host tells its
// row apart by something more.
TEST_F(InProcessHostTest, ShutdownRemovesOnlyItsOwnRowOfIdenticalOnes)
{
    auto &host = startHost(QStringLiteral("A01"), QStringLiteral("WS-1"), 1);
    const auto own = host.logonLock()->row();
    // Another host of the same user on the same machine, logged on in the same second, and
    // locks that differ in one value each.
    const QString insert = QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('%1', %2, '%3', '%4')");
    // Each arg call fills the lowest marker left, so the computer goes to %1 and the project to
    // %2. The two-argument call fills %3 and %4 in one pass, so a percent sign in the user's text
    // is not taken for a marker.
    db->exec(insert.arg(own.computer).arg(own.projectId).arg(own.userId, own.loginTime));
    db->exec(insert.arg(QStringLiteral("WS-2")).arg(own.projectId).arg(own.userId, own.loginTime));
    db->exec(insert.arg(own.computer).arg(2).arg(own.userId, own.loginTime));
    db->exec(insert.arg(own.computer).arg(own.projectId).arg(QStringLiteral("A02"), own.loginTime));
    db->exec(insert.arg(own.computer).arg(own.projectId).arg(own.userId, QStringLiteral("2020-01-01 00:00:00")));
    ASSERT_EQ(locks().size(), 6);

    host.shutdown();
    EXPECT_EQ(locks().size(), 5);
    EXPECT_EQ(count(QStringLiteral("LogonInfo where Computer='WS-1' and ProjID=1 and UserID='A01' and LoginTime='%1'").arg(own.loginTime)), 1);
}

TEST_F(InProcessHostTest, HostWithoutUserWritesNoLock)
{
    // The empty user identifier is what keeps the lock from being written; the computer name alone
    // is not enough.
    startHost(QString(), QStringLiteral("WS-1"));
    EXPECT_TRUE(locks().isEmpty());
}

TEST_F(InProcessHostTest, NonAdministratorGetsTheRefusalAndNoWindow)
{
    auto &host = startHost(QStringLiteral("A01"), QStringLiteral("WS-1"));
    // The answerer has to exist before the command runs, since the box is answered while
    // runCommand is still under way.
    BoxAnswerer answerer({QStringLiteral("确定")});
    host.runCommand(QStringLiteral("SPY"));

    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].text, Refusal);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Quarn")); // no caption: the host's title
    EXPECT_EQ(answerer.seen()[0].buttons, QStringList{QStringLiteral("确定")});
    EXPECT_EQ(childWindows(host), 0);
}

TEST_F(InProcessHostTest, AdministratorOpensTheManagerFromTheMenuOnce)
{
    auto &host = startHost(AdministratorId, QStringLiteral("管理机-PC00"));
    // The action is looked up by its object name, so renaming it in the main window breaks this
    // test and the others that trigger it.
    auto *action = host.mainWindow()->findChild<QAction *>(QStringLiteral("actionLogonManager"));
    ASSERT_NE(action, nullptr);
    action->trigger();
    action->trigger(); // the same window, raised, not a second one

    EXPECT_EQ(childWindows(host), 1);
    platform::ListView *list = managerList(host);
    ASSERT_NE(list, nullptr);
    // The one row is the lock this host wrote for itself at its start. Its count is asserted
    // before row 0 is read.
    ASSERT_EQ(list->count(), 1);
    const QStringList row = list->rowTexts(0);
    EXPECT_EQ(row[0], QStringLiteral("预算执行审计"));
    EXPECT_EQ(row[1], QStringLiteral("(该操作员可能已被删除)")); // the administrator is no row of Operator here
    EXPECT_EQ(row[2], QStringLiteral("管理机-PC00"));
    EXPECT_EQ(row[3], host.logonLock()->row().loginTime);
}

// Stands in for the host's picture loader and fails while asked to.
class SwitchableLoader final : public platform::Object<host::IResourceLoader>
{
public:
    // Starts true so that the first load fails. The test clears it later on the same object the
    // module was given.
    bool failing = true;
    QPixmap loadPicture(const QString &id, int kind, int &width, int &height) override
    {
        // The error leaves before the real loader is asked, so width and height stay as the caller
        // set them.
        if (failing)
            platform::raise(326, QStringLiteral("TestLoader"), QStringLiteral("图片库不可用"));
        return m_real->loadPicture(id, kind, width, height);
    }

private:
    platform::ComPtr<quarn::ResourceLoader> m_real = platform::makeObject<quarn::ResourceLoader>();
};

// Hands every caller the one loader it holds instead of making a new one. That is how the test's
// later change of the flag reaches a module that has already obtained its loader.
class LoaderFactory final : public platform::Object<platform::IClassFactory>
{
public:
    explicit LoaderFactory(platform::ComPtr<SwitchableLoader> loader) : m_loader(std::move(loader)) {}
    platform::HResult createInstance(platform::IUnknown *, const platform::Guid &iid, void **object) override
    {
        // The outer object is ignored, and an interface the loader lacks comes back as
        // queryInterface's own result.
        return m_loader->queryInterface(iid, object);
    }
    platform::HResult lockServer(bool) override { return platform::hr::Ok; }

private:
    platform::ComPtr<SwitchableLoader> m_loader;
};

TEST_F(InProcessHostTest, FailingLoadIsReportedAndTheHostStaysUsable)
{
    // The module keeps the loader it meets first; it must meet this one.
    ASSERT_FALSE(platform::ComponentRegistry::instance().isLoaded(QStringLiteral(LOGONSPY_MODULE_PATH)));
    auto &host = startHost(AdministratorId, QStringLiteral("管理机-PC00"));
    const auto loader = platform::makeObject<SwitchableLoader>();
    platform::ComponentRegistry::instance().registerClassObject(host::IResourceLoader::clsid, QStringLiteral("QuarnComm.ResourceLoader"),
                                                                platform::makeObject<LoaderFactory>(loader));
    {
        // The block ends this answerer before the second attempt, so it cannot quietly answer a
        // box that should not appear there.
        BoxAnswerer answerer({QStringLiteral("确定")});
        host.runCommand(QStringLiteral("SPY"));
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("图片库不可用"));
        EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(childWindows(host), 0); // the half-loaded window is gone
    }

    loader->failing = false;
    // With no answers prepared, this one is here to record: its list must still be empty after the
    // window has opened.
    BoxAnswerer none({});
    host.mainWindow()->findChild<QAction *>(QStringLiteral("actionLogonManager"))->trigger();
    EXPECT_EQ(childWindows(host), 1);
    ASSERT_NE(managerList(host), nullptr);
    EXPECT_EQ(managerList(host)->count(), 1);
    EXPECT_TRUE(none.seen().empty());
}

// A module that throws something other than the platform's Error from its command.
class ThrowingModule final : public platform::Object<host::IModule>
{
public:
    host::Variant onCommand(std::int32_t, const QString &, std::int32_t) override
    {
        throw std::runtime_error("module out of its depth");
    }
};

// The menu's command slot is a barrier: whatever a module throws is shown in one box and goes no
// further, and the host stays usable.
TEST_F(InProcessHostTest, AnyExceptionFromTheModuleIsShownAndStopsAtTheCommandSlot)
{
    auto &host = startHost(AdministratorId, QStringLiteral("WS-1"));
    // Kept in a variable because the same identifier has to revoke the registration at the end of
    // the test.
    const platform::Guid stand = platform::Guid::fromLiteral("{5D0B7C1E-3F4A-4B2C-9D8E-7F6A5B4C3D2E}");
    auto &registry = platform::ComponentRegistry::instance();
    registry.registerClassObject(stand, quarn::Host::ModuleProgId,
                                 platform::makeObject<platform::SingletonFactory>(
                                     platform::makeObject<ThrowingModule>().query<platform::IUnknown>()));
    {
        BoxAnswerer answerer({QStringLiteral("确定")});
        host.mainWindow()->findChild<QAction *>(QStringLiteral("actionLogonManager"))->trigger();
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("Internal error (module out of its depth)"));
        EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Critical);
    }
    EXPECT_EQ(childWindows(host), 0);
    // The host goes down while its module is still registered, and only then is the throwing
    // module withdrawn, so that later tests in this process do not get it.
    host.shutdown();
    registry.revokeClassObject(stand);
}

TEST_F(InProcessHostTest, ModuleThatIsNotRegisteredIsReportedInABox)
{
    auto &host = startHost(AdministratorId, QStringLiteral("WS-1"));
    const QString saved = platform::ComponentRegistry::instance().registryPath();
    QTemporaryDir empty;
    // The folder is new and empty, so the path names a file that does not exist and the module
    // cannot be looked up there.
    platform::ComponentRegistry::instance().setRegistryPath(empty.filePath(QStringLiteral("none.json")));
    BoxAnswerer answerer({QStringLiteral("确定")});
    host.runCommand(QStringLiteral("SPY"));
    // Restored before the first assertion: a failing ASSERT returns from the test at once and
    // would leave the whole process on the missing registry file.
    platform::ComponentRegistry::instance().setRegistryPath(saved);

    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_TRUE(answerer.seen()[0].text.contains(QStringLiteral("VelmorLogonSpy.cCommander"))) << answerer.seen()[0].text.toStdString();
    // Registered again, the same host runs the command.
    host.runCommand(QStringLiteral("SPY"));
    EXPECT_EQ(childWindows(host), 1);
}

struct CountsCase
{
    const char *table;
    int rows;
};

TEST_F(InProcessHostTest, DemoFillsAnEmptyDatabaseOnce)
{
    // The fixture's project and operator have to go first, since a single row in the database is
    // enough to keep the demo data out.
    db->exec(QStringLiteral("delete from AuditProject"));
    db->exec(QStringLiteral("delete from Operator"));
    auto &first = startHost(AdministratorId, QStringLiteral("管理机-PC00"), 1, true);
    EXPECT_TRUE(first.demoFilled());
    // The 6 locks include the host's own, so the demo data brings 5. Shutdown takes the count back
    // to 5 and the second host's own lock makes it 6 again, which is why the same table of counts
    // holds for both starts.
    const CountsCase expected[] = {{"AuditProject", 3}, {"Operator", 4}, {"edustudents", 3}, {"LogonInfo", 6}};
    for (const auto &c : expected)
        EXPECT_EQ(count(QString::fromLatin1(c.table)), c.rows) << c.table;
    // One of them is days old: a garbage lock.
    EXPECT_EQ(count(QStringLiteral("LogonInfo where LoginTime < '%1'")
                        .arg(quarn::LogonLock::timeText(QDateTime::currentDateTime().addDays(-1)))), 1);
    // Students hold their lock by number, operators by text; the administrator is an operator.
    EXPECT_EQ(count(QStringLiteral("LogonInfo where typeof(UserID)='integer'")), 2);
    EXPECT_EQ(count(QStringLiteral("Operator where CZYID='%1'").arg(AdministratorId)), 1);
    first.shutdown();

    auto &second = startHost(AdministratorId, QStringLiteral("管理机-PC00"), 1, true);
    EXPECT_FALSE(second.demoFilled());
    for (const auto &c : expected)
        EXPECT_EQ(count(QString::fromLatin1(c.table)), c.rows) << c.table;
}

TEST_F(InProcessHostTest, DemoLeavesADatabaseWithAnyRowAlone)
{
    // SetUp left one project and one operator.
    auto &host = startHost(QString(), QStringLiteral("WS-1"), 1, true);
    EXPECT_FALSE(host.demoFilled());
    EXPECT_EQ(count(QStringLiteral("AuditProject")), 1);
    EXPECT_EQ(count(QStringLiteral("Operator")), 1);
    EXPECT_EQ(count(QStringLiteral("edustudents")), 0);
    // The host was started without a user and so writes no lock of its own; any row here would
    // have come from the demo data.
    EXPECT_EQ(count(QStringLiteral("LogonInfo")), 0);
}

TEST_F(InProcessHostTest, MissingDatabaseWithoutCreateFailsStart)
{
    // The folder exists and only the file in it is missing, so the failure is about the database
    // and not its path.
    QTemporaryDir folder;
    quarn::HostOptions options;
    options.databaseUrl = QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("absent.db"));
    options.userId = QStringLiteral("A01");
    options.computer = QStringLiteral("WS-1");
    // Built directly rather than through startHost, as the options must name a database other than
    // the fixture's and the start is meant to throw.
    quarn::Host host(options);
    EXPECT_THROW(host.start(), platform::Error);
    // SQLite by default creates a missing file when it opens one, so a failed start must also be
    // shown to leave no empty database behind.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("absent.db"))));
}

} // namespace
