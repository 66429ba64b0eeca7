#include "boxanswerer.h"
#include "hostfixture.h"

#include "quarn/app/host/mainwindow.h"

#include "platform/controls/form.h"
#include "platform/controls/listview.h"
#include "platform/controls/toolbar.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using HostProcessTest = HostFixture;

using ProcessRun = HostFixture::ProcessRun;

void endCleanly(QProcess &process)
{
    process.terminate(); // SIGTERM: the host quits as if its window were closed
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

TEST_F(HostProcessTest, HostWritesItsLockAndRemovesItOnCleanExit)
{
    auto host = startProcess(QStringLiteral("A01"), QStringLiteral("审计一科-PC01"), 1);
    auto rows = locks();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].mid(0, 3), (QStringList{QStringLiteral("审计一科-PC01"), QStringLiteral("1"), QStringLiteral("A01")}));

    endCleanly(*host);
    EXPECT_TRUE(locks().isEmpty());
}

// Two workstations and the administrator's on one database, on every engine.
class HostProcessOnEngines : public HostFixture, public ::testing::WithParamInterface<quarn::data::Engine>
{
protected:
    quarn::data::Engine engine() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Engines, HostProcessOnEngines, ::testing::ValuesIn(TestDatabase::engines()), TestDatabase::paramName);

TEST_P(HostProcessOnEngines, KilledHostLeavesItsLockWhichTheAdministratorRemoves)
{
    auto first = startProcess(QStringLiteral("A01"), QStringLiteral("WS-A"), 1);
    auto killed = startProcess(QStringLiteral("A01"), QStringLiteral("WS-B"), 1);
    killed->kill(); // SIGKILL: no chance to clean up
    ASSERT_TRUE(killed->waitForFinished(20000));
    EXPECT_EQ(killed->exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(locks().size(), 2); // the garbage lock of WS-B stays

    auto &admin = startHost(AdministratorId, QStringLiteral("WS-ADMIN"), 1);
    admin.runCommand(QStringLiteral("SPY"));
    platform::ListView *list = managerList(admin);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    std::optional<platform::ListView::ItemId> garbage;
    QStringList computers;
    for (int row = 0; row < list->count(); ++row) {
        computers << list->rowTexts(row)[2];
        if (list->rowTexts(row)[2] == QLatin1String("WS-B"))
            garbage = list->itemAt(row);
    }
    computers.sort();
    EXPECT_EQ(computers, (QStringList{QStringLiteral("WS-A"), QStringLiteral("WS-ADMIN"), QStringLiteral("WS-B")}));
    ASSERT_TRUE(garbage);
    list->selectItem(*garbage);

    BoxAnswerer answerer({QStringLiteral("确定"), QStringLiteral("确定")});
    managerWindow(admin)->findChild<platform::Toolbar *>(QStringLiteral("Toolbar1"))->click(QStringLiteral("Delete"));
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("强行清除登陆信息警告"));
    EXPECT_EQ(answerer.seen()[0].buttons, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
    EXPECT_EQ(answerer.seen()[1].text, QStringLiteral("您已经删除了用户登录!"));

    auto rows = locks();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0], QStringLiteral("WS-A"));
    EXPECT_EQ(rows[1][0], QStringLiteral("WS-ADMIN"));
    EXPECT_EQ(list->count(), 2);
    // Committed, not just seen by the connection that deleted it.
    EXPECT_EQ(lockedComputersOnAFreshConnection(), (QStringList{QStringLiteral("WS-A"), QStringLiteral("WS-ADMIN")}));

    // The first host is still running, and its lock is still its own to remove.
    ASSERT_EQ(first->state(), QProcess::Running);
    endCleanly(*first);
    rows = locks();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0], QStringLiteral("WS-ADMIN"));
    admin.shutdown();
    EXPECT_TRUE(locks().isEmpty());
}

TEST_F(HostProcessTest, NonAdministratorIsRefusedAndTheHostStillSettles)
{
    QTemporaryDir out;
    const QString shot = out.filePath(QStringLiteral("refused.png"));
    const ProcessRun run = HostFixture::runQuarn(processArguments(db->url(), QStringLiteral("A01"), QStringLiteral("WS-A"), 1)
                             << QStringLiteral("--command") << QStringLiteral("SPY") << QStringLiteral("--screenshot") << shot);
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("只有管理员可以使用用户登录管理器！"))) << run.err.toStdString();
    EXPECT_FALSE(QImage(shot).isNull());
    EXPECT_TRUE(locks().isEmpty());
}

TEST_F(HostProcessTest, ScreenshotOfTheManagerWindowAndExit)
{
    QTemporaryDir out;
    const QString shot = out.filePath(QStringLiteral("manager.png"));
    const ProcessRun run = HostFixture::runQuarn(processArguments(db->url(), AdministratorId, QStringLiteral("WS-ADMIN"), 1)
                             << QStringLiteral("--command") << QStringLiteral("spy") << QStringLiteral("--screenshot") << shot);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 640);
    // Not a blank picture: the frame, the manager and its list are drawn.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
    EXPECT_TRUE(locks().isEmpty());
}

TEST_F(HostProcessTest, RegisterAndUnregisterEditTheRegistryFile)
{
    QTemporaryDir folder;
    const QString registry = folder.filePath(QStringLiteral("components.json"));
    const auto progIds = [&] {
        QFile f(registry);
        if (!f.open(QIODevice::ReadOnly))
            return QStringList{};
        return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("progids")).toObject().keys();
    };
    ProcessRun run = HostFixture::runQuarn({QStringLiteral("--registry"), registry, QStringLiteral("--register"), QStringLiteral(LOGONSPY_MODULE_PATH)});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(progIds().contains(QStringLiteral("VelmorLogonSpy.cCommander")));

    run = HostFixture::runQuarn({QStringLiteral("--registry"), registry, QStringLiteral("--unregister"), QStringLiteral(LOGONSPY_MODULE_PATH)});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(progIds().contains(QStringLiteral("VelmorLogonSpy.cCommander")));

    run = HostFixture::runQuarn({QStringLiteral("--registry"), registry, QStringLiteral("--register"), folder.filePath(QStringLiteral("none.so"))});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains(QStringLiteral("none.so"))) << run.err.toStdString();
}

struct BadArguments
{
    const char *name;
    QStringList arguments;
    QString inMessage;
};

void PrintTo(const BadArguments &c, std::ostream *os) { *os << c.name; }

class HostCommandLineTest : public ::testing::TestWithParam<BadArguments>
{
};

TEST_P(HostCommandLineTest, IsRefusedWithAReason)
{
    const ProcessRun run = HostFixture::runQuarn(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(GetParam().inMessage)) << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostCommandLineTest,
    ::testing::Values(BadArguments{"ProjectNotANumber", {QStringLiteral("--project"), QStringLiteral("abc")}, QStringLiteral("abc")},
                      BadArguments{"UnknownOption", {QStringLiteral("--bogus")}, QStringLiteral("bogus")},
                      BadArguments{"StrayArgument", {QStringLiteral("extra")}, QStringLiteral("extra")},
                      BadArguments{"EmptyComputer", {QStringLiteral("--computer"), QString()}, QStringLiteral("计算机名")},
                      BadArguments{"AddAccountWithoutUser", {QStringLiteral("--add-account"), QStringLiteral("ws1")}, QStringLiteral("--user")},
                      BadArguments{"RemoveAccountWithUser", {QStringLiteral("--remove-account"), QStringLiteral("ws1"), QStringLiteral("--user"),
                                                             QStringLiteral("A01")}, QStringLiteral("--user")},
                      BadArguments{"AdminWithoutAddAccount", {QStringLiteral("--admin")}, QStringLiteral("--admin")},
                      BadArguments{"AccountOnSqlite", {QStringLiteral("--database"), QStringLiteral("sqlite:/nonexistent/x.db"),
                                                       QStringLiteral("--add-account"), QStringLiteral("ws1"), QStringLiteral("--user"),
                                                       QStringLiteral("A01")}, QStringLiteral("PostgreSQL")},
                      BadArguments{"DryRunWithoutSweep", {QStringLiteral("--locks"), QStringLiteral("--dry-run")}, QStringLiteral("--sweep")},
                      BadArguments{"LocksAndSweepTogether", {QStringLiteral("--locks"), QStringLiteral("--sweep")}, QStringLiteral("只能选一个")}),
    [](const auto &info) { return std::string(info.param.name); });

// What a user types on a machine without a display: answered on the terminal, never an abort.
struct WithoutDisplay
{
    const char *name;
    QStringList arguments;
    int exitCode;
    QString inOutput; // on standard output for exit code 0, on standard error otherwise
};

void PrintTo(const WithoutDisplay &c, std::ostream *os) { *os << c.name; }

class HostWithoutDisplayTest : public ::testing::TestWithParam<WithoutDisplay>
{
};

TEST_P(HostWithoutDisplayTest, AnswersOnTheTerminal)
{
    const WithoutDisplay &c = GetParam();
    const ProcessRun run = HostFixture::runQuarn(c.arguments, {{QStringLiteral("QT_QPA_PLATFORM"), QString()},
                                                  {QStringLiteral("DISPLAY"), QString()},
                                                  {QStringLiteral("WAYLAND_DISPLAY"), QString()}});
    EXPECT_EQ(run.status, QProcess::NormalExit) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    const QString &text = c.exitCode == 0 ? run.out : run.err;
    EXPECT_TRUE(text.contains(c.inOutput)) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostWithoutDisplayTest,
    ::testing::Values(
        WithoutDisplay{"Help", {QStringLiteral("--help")}, 0, QStringLiteral("--database <URL>")},
        WithoutDisplay{"ShortHelp", {QStringLiteral("-h")}, 0, QStringLiteral("Usage: quarn")},
        WithoutDisplay{"Version", {QStringLiteral("--version")}, 0, QStringLiteral("quarn " QUARN_EXPECTED_VERSION "\n")},
        WithoutDisplay{"UnknownOption", {QStringLiteral("--bogus")}, 2, QStringLiteral("bogus")},
        WithoutDisplay{"MissingValue", {QStringLiteral("--user")}, 2, QStringLiteral("user")},
        WithoutDisplay{"WrongValue", {QStringLiteral("--project"), QStringLiteral("-1")}, 2, QStringLiteral("-1")},
        // Qt's own options are taken, not refused: -platform names a platform without a display.
        WithoutDisplay{"QtPlatformOption", {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")}, 0,
                       QStringLiteral("quarn " QUARN_EXPECTED_VERSION)},
        WithoutDisplay{"WindowWanted", {QStringLiteral("--user"), QStringLiteral("A01")}, 1, QStringLiteral("DISPLAY")},
        // A picture needs no display: drawn offscreen. No writable file: exit 1 after the window was up.
        WithoutDisplay{"ScreenshotDrawnOffscreen", {QStringLiteral("--database"), QStringLiteral("sqlite:/nonexistent/none.db"),
                                                    QStringLiteral("--screenshot"), QStringLiteral("/nonexistent/x.png")},
                       1, QStringLiteral("none.db")}),
    [](const auto &info) { return std::string(info.param.name); });

// A start as root through su or sudo has no XDG_RUNTIME_DIR: the host finds a private folder
// itself rather than warning on every start.
TEST_F(HostProcessTest, StartWithoutRuntimeFolderVariableWarnsOfNothing)
{
    QTemporaryDir out;
    const QString shot = out.filePath(QStringLiteral("frame.png"));
    const ProcessRun run = HostFixture::runQuarn(processArguments(db->url(), QStringLiteral("A01"), QStringLiteral("WS-A"), 1)
                                        << QStringLiteral("--screenshot") << shot,
                                    {{QStringLiteral("XDG_RUNTIME_DIR"), QString()}});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("runtime directory"))) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(shot));
}

TEST(HostStartFailureTest, MissingDatabaseIsReportedAndTheHostExits)
{
    QTemporaryDir folder;
    const ProcessRun run = HostFixture::runQuarn({QStringLiteral("--database"), QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("absent.db")),
                              QStringLiteral("--user"), QStringLiteral("A01")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("absent.db"))) << run.err.toStdString();
}

} // namespace

namespace {

// Start-up failures against a PostgreSQL server: each gives a clear reason and exit code 1, and
// no password, right or wrong, shows in what the host printed.
const QString WrongPassword = QStringLiteral("Wr0ngPassw0rd-XYZ");

enum class Address { TestDatabase, ClosedPort };

struct PgStartFailure
{
    const char *name;
    Address address;
    QString password; // PGPASSWORD for the host; empty: none
    QString inMessage;
};

void PrintTo(const PgStartFailure &c, std::ostream *os) { *os << c.name; }

// A port on 127.0.0.1 that nothing listens on: one that was just free.
int closedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 1; // nothing listens there either, should the socket calls fail
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr *>(&address), size) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (s >= 0)
        ::close(s);
    return port;
}

class PgStartFailureTest : public ::testing::TestWithParam<PgStartFailure>
{
protected:
    void SetUp() override
    {
        if (const QString why = TestDatabase::unavailableReason(quarn::data::Engine::PostgreSql); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        db = std::make_unique<TestDatabase>(quarn::data::Engine::PostgreSql);
    }
    std::unique_ptr<TestDatabase> db;
    QTemporaryDir folder;
};

TEST_P(PgStartFailureTest, IsReportedWithoutThePassword)
{
    const PgStartFailure &c = GetParam();
    QUrl url(db->url());
    if (c.address == Address::ClosedPort)
        url.setPort(closedPort());
    const QString rightPassword = qEnvironmentVariable("PGPASSWORD");
    const ProcessRun run = HostFixture::runQuarn({QStringLiteral("--database"), url.toString(), QStringLiteral("--computer"), QStringLiteral("WS-A")},
                                    {{QStringLiteral("PGPASSWORD"), c.password},
                                     // No password file either: only what the case gives reaches the server.
                                     {QStringLiteral("PGPASSFILE"), folder.filePath(QStringLiteral("no-pgpass"))}});
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("无法启动"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(c.inMessage)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("postgresql://logonspy@127.0.0.1:%1/").arg(url.port()))) << run.err.toStdString();
    for (const QString &secret : {WrongPassword, rightPassword}) {
        EXPECT_FALSE(run.err.contains(secret)) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(secret)) << run.out.toStdString();
    }
    EXPECT_TRUE(db->rows(QStringLiteral("select * from LogonInfo")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PgStartFailureTest,
    ::testing::Values(PgStartFailure{"WrongPassword", Address::TestDatabase, WrongPassword, QStringLiteral("password authentication failed")},
                      PgStartFailure{"UnreachableServer", Address::ClosedPort, WrongPassword, QStringLiteral("无法打开数据库：数据库服务器没有在所给的地址和端口上运行。")},
                      // Without a display there is no one to ask.
                      PgStartFailure{"NoPasswordAndNoDisplay", Address::TestDatabase, QString(),
                                     QStringLiteral("password required (set PGPASSWORD or ~/.pgpass)")}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
