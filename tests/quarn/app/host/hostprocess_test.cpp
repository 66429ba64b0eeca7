// `quarn` as its own process: its lock across a clean exit and a kill, refusals, the screenshot
// and registration.
#include "boxanswerer.h"
#include "hostfixture.h"

#include "quarn/app/host/mainwindow.h"

#include "quarn/app/process/processidentity.h"

#include "quarn/data/dataprovider.h"

#include "support/sqliteholder.h"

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

// The ASSERT inside returns from this helper alone, so a caller carries on after a timeout here; a
// void return type is what gtest's fatal assertions require.
void endCleanly(QProcess &process)
{
    process.terminate(); // SIGTERM: the host quits as if its window were closed
    ASSERT_TRUE(process.waitForFinished(20000));
    // Qt reports a process that dies of a signal as CrashExit. NormalExit therefore holds only
    // when the host handles SIGTERM and leaves through its own exit path, and only then does the
    // exit code mean anything.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

TEST_F(HostProcessTest, HostWritesItsLockAndRemovesItOnCleanExit)
{
    // The arguments are user, computer and project, while a lock row reads computer, project,
    // user: A01, 审计一科-PC01, 1 comes back as 审计一科-PC01, 1, A01. The Chinese name also checks that
    // such text survives the command line and the database.
    auto host = startProcess(QStringLiteral("A01"), QStringLiteral("审计一科-PC01"), 1);
    // Read with no wait of its own, so the test relies on startProcess returning only once the
    // host has written its lock.
    auto rows = locks();
    ASSERT_EQ(rows.size(), 1);
    // Only the first three columns are compared; whatever follows them in the row is not part of
    // this check.
    EXPECT_EQ(rows[0].mid(0, 3), (QStringList{QStringLiteral("审计一科-PC01"), QStringLiteral("1"), QStringLiteral("A01")}));

    endCleanly(*host);
    EXPECT_TRUE(locks().isEmpty());
}

// Two workstations and the administrator's on one database, on every engine.
class HostProcessOnEngines : public HostFixture, public ::testing::WithParamInterface<quarn::data::Engine>
{
protected:
    // Overriding engine() is how the test parameter reaches the fixture, so one test body runs
    // against a database of each engine.
    quarn::data::Engine engine() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Engines, HostProcessOnEngines, ::testing::ValuesIn(TestDatabase::engines()), TestDatabase::paramName);

// The lock count tells the story: 2 after both processes start, still 2 after the kill, 3 with the
// administrator's own, 2 once WS-B is deleted, 1 when the first host ends and 0 after the
// administrator's shutdown.
TEST_P(HostProcessOnEngines, KilledHostLeavesItsLockWhichTheAdministratorRemoves)
{
    // Both processes log in as the same user on the same project, so the computer name is what
    // tells their locks apart from here on.
    auto first = startProcess(QStringLiteral("A01"), QStringLiteral("WS-A"), 1);
    auto killed = startProcess(QStringLiteral("A01"), QStringLiteral("WS-B"), 1);
    killed->kill(); // SIGKILL: no chance to clean up
    ASSERT_TRUE(killed->waitForFinished(20000));
    // A check that the process really died of the signal; had it ended normally, it could have
    // removed its lock and the rest would prove nothing.
    EXPECT_EQ(killed->exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(locks().size(), 2); // the garbage lock of WS-B stays

    // Unlike the two child processes, this host runs inside the test process, which is what lets
    // the test reach its windows, select rows and answer its message boxes.
    auto &admin = startHost(AdministratorId, QStringLiteral("WS-ADMIN"), 1);
    admin.runCommand(QStringLiteral("SPY"));
    platform::ListView *list = managerList(admin);
    ASSERT_NE(list, nullptr);
    // The third row is the administrator's own login, written like the others.
    ASSERT_EQ(list->count(), 3);
    // Stays empty if no row names WS-B, and the assertion after the loop then stops the test
    // before anything is selected or deleted.
    std::optional<platform::ListView::ItemId> garbage;
    QStringList computers;
    for (int row = 0; row < list->count(); ++row) {
        // The manager's list has the computer in column 2, whereas the rows from locks() have it
        // in column 0.
        computers << list->rowTexts(row)[2];
        if (list->rowTexts(row)[2] == QLatin1String("WS-B"))
            garbage = list->itemAt(row);
    }
    // Sorted because the order of the rows on screen is not under test. WS-A comes before WS-ADMIN
    // as its prefix, and WS-ADMIN before WS-B because A sorts before B.
    computers.sort();
    EXPECT_EQ(computers, (QStringList{QStringLiteral("WS-A"), QStringLiteral("WS-ADMIN"), QStringLiteral("WS-B")}));
    ASSERT_TRUE(garbage);
    // The toolbar's Delete acts on the selected row, so the choice of WS-B has to be made before
    // the click.
    list->selectItem(*garbage);

    // Must exist before the click, because both boxes come up while the click is being handled.
    // The first 确定 confirms the forced removal, the second closes the notice that it is done.
    BoxAnswerer answerer({QStringLiteral("确定"), QStringLiteral("确定")});
    managerWindow(admin)->findChild<platform::Toolbar *>(QStringLiteral("Toolbar1"))->click(QStringLiteral("Delete"));
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("强行清除登陆信息警告"));
    // The warning has to offer a way out: a cancel button beside the confirming one, in this
    // order.
    EXPECT_EQ(answerer.seen()[0].buttons, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
    EXPECT_EQ(answerer.seen()[1].text, QStringLiteral("您已经删除了用户登录!"));

    // The surviving rows are checked by position, so this relies on locks() returning WS-A ahead
    // of WS-ADMIN.
    auto rows = locks();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0], QStringLiteral("WS-A"));
    EXPECT_EQ(rows[1][0], QStringLiteral("WS-ADMIN"));
    // The window has to drop the deleted row by itself; the test asks for no refresh.
    EXPECT_EQ(list->count(), 2);
    // Committed, not just seen by the connection that deleted it.
    EXPECT_EQ(lockedComputersOnAFreshConnection(), (QStringList{QStringLiteral("WS-A"), QStringLiteral("WS-ADMIN")}));

    // The first host is still running, and its lock is still its own to remove.
    ASSERT_EQ(first->state(), QProcess::Running);
    // The deletion of WS-B must not have touched this host's lock, and its exit in turn must leave
    // the administrator's row alone.
    endCleanly(*first);
    rows = locks();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0], QStringLiteral("WS-ADMIN"));
    // The host inside the test process has no process exit of its own to wait for, so shutdown()
    // is what makes it give up its lock.
    admin.shutdown();
    EXPECT_TRUE(locks().isEmpty());
}

// A refused command is not a failed run: the host reports the refusal on standard error, still
// takes the picture, removes its lock and exits with 0.
TEST_F(HostProcessTest, NonAdministratorIsRefusedAndTheHostStillSettles)
{
    QTemporaryDir out;
    const QString shot = out.filePath(QStringLiteral("refused.png"));
    // processArguments supplies the database, user, computer and project; the command and the
    // screenshot path are appended to that list. A01 is an ordinary user here, where the next test
    // uses AdministratorId.
    const ProcessRun run = HostFixture::runQuarn(processArguments(db->url(), QStringLiteral("A01"), QStringLiteral("WS-A"), 1)
                             << QStringLiteral("--command") << QStringLiteral("SPY") << QStringLiteral("--screenshot") << shot);
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("只有管理员可以使用用户登录管理器！"))) << run.err.toStdString();
    // QImage is null for a missing file as well as for one it cannot decode, so this covers both.
    EXPECT_FALSE(QImage(shot).isNull());
    EXPECT_TRUE(locks().isEmpty());
}

TEST_F(HostProcessTest, ScreenshotOfTheManagerWindowAndExit)
{
    QTemporaryDir out;
    const QString shot = out.filePath(QStringLiteral("manager.png"));
    // The command is given in lower case here and as SPY in the other tests, so both spellings
    // have to open the manager.
    const ProcessRun run = HostFixture::runQuarn(processArguments(db->url(), AdministratorId, QStringLiteral("WS-ADMIN"), 1)
                             << QStringLiteral("--command") << QStringLiteral("spy") << QStringLiteral("--screenshot") << shot);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    // A lower bound rather than an exact size, so the layout may grow without breaking the test.
    EXPECT_GE(image.width(), 640);
    // Not a blank picture: the frame, the manager and its list are drawn.
    QSet<QRgb> colours;
    // Every fourth pixel in both directions is enough, one in sixteen: a row 640 pixels wide gives
    // 160 samples. A blank window would yield one colour or a few, well under the limit of 20.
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
    // Reads the file afresh at each call, since a child process changes it between the checks.
    // Both returns must have the same type for the lambda's return type to be deduced, hence the
    // spelled-out QStringList{}.
    const auto progIds = [&] {
        QFile f(registry);
        if (!f.open(QIODevice::ReadOnly))
            return QStringList{};
        // Text that is not JSON, or lacks the progids object, ends up as an empty list too,
        // because Qt's JSON accessors return empty objects instead of failing.
        return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("progids")).toObject().keys();
    };
    // The registry file does not exist yet, so registering has to create it as well as fill it.
    ProcessRun run = HostFixture::runQuarn({QStringLiteral("--registry"), registry, QStringLiteral("--register"), QStringLiteral(LOGONSPY_MODULE_PATH)});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(progIds().contains(QStringLiteral("VelmorLogonSpy.cCommander")));

    // The same module path as before, against the file the first run wrote: the entry seen above
    // has to be gone afterwards.
    run = HostFixture::runQuarn({QStringLiteral("--registry"), registry, QStringLiteral("--unregister"), QStringLiteral(LOGONSPY_MODULE_PATH)});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(progIds().contains(QStringLiteral("VelmorLogonSpy.cCommander")));

    // A module that was never made: the run has to fail and name the file, whatever non-zero code
    // it picks.
    run = HostFixture::runQuarn({QStringLiteral("--registry"), registry, QStringLiteral("--register"), folder.filePath(QStringLiteral("none.so"))});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains(QStringLiteral("none.so"))) << run.err.toStdString();
}

// A wrong command line: exit code 2 and one Chinese line that says what is wrong and what to do,
// then the pointer to --help. One task per run: a second task, or an option that does not go with
// the task, is refused, never ignored.
struct BadArguments
{
    // Becomes the suffix of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char *name;
    QStringList arguments;
    QString line; // the whole first line after "quarn: "
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const BadArguments &c, std::ostream *os) { *os << c.name; }

// Does not derive from HostFixture: these command lines are refused before a database matters, so
// none is set up.
class HostCommandLineTest : public ::testing::TestWithParam<BadArguments>
{
};

TEST_P(HostCommandLineTest, IsRefusedWithItsOwnLine)
{
    const ProcessRun run = HostFixture::runQuarn(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 2);
    // An exact comparison of all of standard error, so one extra warning from the host or from Qt
    // fails the case too.
    EXPECT_EQ(run.err, QStringLiteral("quarn: %1\n（quarn --help 列出全部选项）\n").arg(GetParam().line));
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
}

// Keeps the table below readable by taking plain literals; they are decoded as UTF-8.
QStringList args(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *a : list)
        out.append(QString::fromUtf8(a));
    return out;
}

// Some cases fix which complaint wins. With --sweep --locks --bogus the unknown option is
// reported, not the two tasks. After --user, the word --sweep counts as an option and the value as
// missing, while -1 after --project is taken as the value and then refused as negative. An empty
// value counts as given, so --computer with an empty string and --add-account= get messages of
// their own.
INSTANTIATE_TEST_SUITE_P(Cases, HostCommandLineTest,
    ::testing::Values(
        BadArguments{"UnknownOption", args({"--bogus"}), QStringLiteral("未知选项 --bogus")},
        BadArguments{"UnknownOptionWithValue", args({"--bogus=1"}), QStringLiteral("未知选项 --bogus")},
        BadArguments{"UnknownBeforeAnythingElse", args({"--sweep", "--locks", "--bogus"}), QStringLiteral("未知选项 --bogus")},
        BadArguments{"StrayArgument", args({"extra"}), QStringLiteral("无法识别的参数 extra：quarn 只接受选项")},
        BadArguments{"MissingValue", args({"--user"}), QStringLiteral("选项 --user 缺少取值：写作 --user ID")},
        BadArguments{"OptionTakenForAValue", args({"--user", "--sweep"}), QStringLiteral("选项 --user 缺少取值：写作 --user ID")},
        BadArguments{"SwitchWithAValue", args({"--demo=1"}), QStringLiteral("选项 --demo 不带取值：写作 --demo，不要写 --demo=1")},
        BadArguments{"TwoTasks", args({"--register", "/x.so", "--sweep"}),
                     QStringLiteral("--register 与 --sweep 不能同时使用：每次运行只做一件事，请分两次运行")},
        BadArguments{"TwoTasksJournalAndAccount", args({"--journal", "--add-account", "ws1", "--user", "A01"}),
                     QStringLiteral("--journal 与 --add-account 不能同时使用：每次运行只做一件事，请分两次运行")},
        BadArguments{"LocksAndSweepTogether", args({"--locks", "--sweep"}),
                     QStringLiteral("--locks 与 --sweep 不能同时使用：每次运行只做一件事，请分两次运行")},
        BadArguments{"RegisterAndUnregister", args({"--register", "/x.so", "--unregister", "/x.so"}),
                     QStringLiteral("--register 与 --unregister 不能同时使用：每次运行只做一件事，请分两次运行")},
        BadArguments{"ValueTwice", args({"--user", "A01", "--user", "A02"}), QStringLiteral("选项 --user 给了两次：请只给一次")},
        BadArguments{"DryRunWithoutSweep", args({"--locks", "--dry-run"}), QStringLiteral("--dry-run 只能与 --sweep 同用")},
        BadArguments{"DryRunAlone", args({"--dry-run"}), QStringLiteral("--dry-run 只能与 --sweep 同用")},
        BadArguments{"SinceWithoutJournal", args({"--since", "2024-05-01"}), QStringLiteral("--since 只能与 --journal 同用")},
        BadArguments{"StateWithoutLocks", args({"--sweep", "--state", "live"}), QStringLiteral("--state 只能与 --locks 同用")},
        BadArguments{"FormatWithTheSweep", args({"--sweep", "--format", "json"}),
                     QStringLiteral("--format 只能与 --locks 或 --journal 同用")},
        BadArguments{"AdminWithoutAddAccount", args({"--admin"}), QStringLiteral("--admin 只能与 --add-account 同用")},
        BadArguments{"WindowOptionWithATask", args({"--screenshot", "/tmp/x.png", "--sweep"}),
                     QStringLiteral("--screenshot 只用于打开窗口，不能与 --sweep 同用")},
        BadArguments{"RemoveAccountWithUser", args({"--remove-account", "ws1", "--user", "A01"}),
                     QStringLiteral("--user 只用于打开窗口、--add-account 或 --sweep，不能与 --remove-account 同用")},
        BadArguments{"ProjectNotANumber", args({"--project", "abc"}), QStringLiteral("项目编号必须是非负整数，abc 不是")},
        BadArguments{"ProjectNegative", args({"--project", "-1"}), QStringLiteral("项目编号必须是非负整数，-1 不是")},
        BadArguments{"EmptyComputer", args({"--computer", ""}), QStringLiteral("计算机名不能为空：去掉 --computer 则用本机名")},
        BadArguments{"SinceNotADate", args({"--journal", "--since", "yesterday"}),
                     QStringLiteral("无法识别的时刻 yesterday：应为 yyyy-mm-dd 或 \"yyyy-mm-dd hh:mm:ss\"")},
        BadArguments{"UnknownFormat", args({"--locks", "--format", "xml"}), QStringLiteral("无法识别的格式 xml：应为 table、tsv 或 json")},
        BadArguments{"UnknownState", args({"--locks", "--state", "dead"}),
                     QStringLiteral("无法识别的状态 dead：应为 live、garbage 或 unknown")},
        BadArguments{"AddAccountWithoutUser", args({"--add-account", "ws1"}),
                     QStringLiteral("--add-account 需要 --user ID：该角色登录后的用户标识")},
        BadArguments{"AddAccountWithoutRole", args({"--add-account=", "--user", "A01"}),
                     QStringLiteral("--add-account 需要数据库角色名，例如 --add-account ws_pc01")}),
    [](const auto &info) { return std::string(info.param.name); });

// Failures of a task that ran: exit code 1 and a Chinese line that says what to do.
TEST(HostTaskFailureTest, MissingOrEmptyFileNamesItAndPointsToCreate)
{
    QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("n.db")), empty = folder.filePath(QStringLiteral("empty.db"));
    // Opening for writing creates the file with no bytes in it; the temporary QFile closes it
    // again at the end of the statement. The missing file is left uncreated on purpose.
    QFile(empty).open(QIODevice::WriteOnly);
    // The same missing file is tried with two tasks and with a window start, since the opening
    // words differ with what was attempted (登录锁, 垃圾锁, 启动) while the advice after them is the same.
    const struct
    {
        QStringList arguments;
        QString line;
    } cases[] = {
        {{QStringLiteral("--database"), QStringLiteral("sqlite:") + missing, QStringLiteral("--locks")},
         QStringLiteral("无法读取登录锁：数据库文件 %1 不存在。要新建，请加上 --create；否则请检查路径").arg(missing)},
        {{QStringLiteral("--database"), QStringLiteral("sqlite:") + empty, QStringLiteral("--journal")},
         QStringLiteral("无法读取日志：数据库文件 %1 是空的。要在其中建立数据表，请加上 --create").arg(empty)},
        {{QStringLiteral("--database"), QStringLiteral("sqlite:") + missing, QStringLiteral("--sweep")},
         QStringLiteral("无法清除垃圾锁：数据库文件 %1 不存在。要新建，请加上 --create；否则请检查路径").arg(missing)},
        {{QStringLiteral("--database"), QStringLiteral("sqlite:") + missing, QStringLiteral("--screenshot"),
          folder.filePath(QStringLiteral("x.png"))},
         QStringLiteral("无法启动：数据库文件 %1 不存在。要新建，请加上 --create；否则请检查路径").arg(missing)},
    };
    for (const auto &c : cases) {
        const ProcessRun run = HostFixture::runQuarn(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_EQ(run.err, QStringLiteral("quarn: %1\n").arg(c.line));
        // SQLite creates a missing file when opened in its default mode. Checked after every case,
        // because a file left behind by one run would change what the next one reports.
        EXPECT_FALSE(QFile::exists(missing));
    }
}

// A file the user may read but not write, for real: as root the task runs as nobody (whom the
// file's mode lets read only), otherwise the file and its folder lose their write bits.
TEST(HostTaskFailureTest, ReadOnlyFileSaysWhichRightIsMissing)
{
    // Root is not held back by a file's mode bits, so as root the write would succeed and the test
    // has to change user first.
    const bool root = ::geteuid() == 0;
    // QProcess::execute returns a negative number when the program cannot be started, so a missing
    // setpriv also ends in the skip.
    if (root && QProcess::execute(QStringLiteral("setpriv"), {QStringLiteral("--version")}) != 0)
        GTEST_SKIP() << "running as root without setpriv: no way to run quarn as an unprivileged user";
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("q.db"));
    quarn::data::OpenOptions create;
    create.create = true;
    quarn::data::DataProvider::open(QStringLiteral("sqlite:") + file, create); // made, and closed again
    // QTemporaryDir makes its folder accessible to the owner alone. The read and execute bits for
    // group and others let nobody enter it and open the file.
    const auto r = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther, x = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(file, r | (root ? QFile::WriteOwner : QFile::Permissions())));
    // The folder matters as much as the file, since SQLite creates its journal beside the
    // database. Run as root the modes are 0644 and 0755 and belong to root; otherwise they are
    // 0444 and 0555.
    ASSERT_TRUE(QFile::setPermissions(folder.path(), r | x | (root ? QFile::WriteOwner : QFile::Permissions())));
    QProcess quarn;
    const QStringList args{QStringLiteral("--database"), QStringLiteral("sqlite:") + file, QStringLiteral("--sweep"),
                           QStringLiteral("--user"), QStringLiteral("A01")};
    // Dropping the group and the supplementary groups along with the user leaves no right
    // inherited from root. setpriv replaces itself with quarn, so the exit code read below is
    // quarn's own.
    if (root)
        quarn.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                                           QStringLiteral("--clear-groups"), QStringLiteral(QUARN_BINARY)} + args);
    else
        quarn.start(QStringLiteral(QUARN_BINARY), args);
    ASSERT_TRUE(quarn.waitForFinished(30000));
    const QString err = QString::fromUtf8(quarn.readAllStandardError());
    // Gives the owner the write bit on the folder back, without which QTemporaryDir could not
    // delete the file in it at the end.
    QFile::setPermissions(folder.path(), r | x | QFile::WriteOwner);
    EXPECT_EQ(quarn.exitCode(), 1) << err.toStdString();
    // Just the first line is compared exactly; SQLite's own wording comes after it and is searched
    // for separately.
    EXPECT_EQ(err.section(u'\n', 0, 0),
              QStringLiteral("quarn: 无法清除垃圾锁：数据库文件是只读的，无法写入。请检查文件及其所在文件夹的写权限"));
    EXPECT_TRUE(err.contains(QStringLiteral("readonly database"))) << err.toStdString(); // the engine's own words follow
}

// A full disk, for real: a copy of a database with a garbage lock on a tiny file system filled to
// its last block, in a mount namespace of the test's own (needs root; skipped elsewhere). The sweep's
// delete cannot write its journal.
TEST(HostTaskFailureTest, DiskFullSaysToFreeSpace)
{
    // Being root is not enough, as a container may still forbid new mount namespaces. Running true
    // in one is a trial that changes nothing.
    if (::geteuid() != 0
        || QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                                         QStringLiteral("private"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "needs root and a mount namespace for a small file system of its own";
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("q.db")), tiny = folder.filePath(QStringLiteral("tiny"));
    // The mount point for the small file system, made here because the mount command needs an
    // existing folder.
    ASSERT_TRUE(QDir().mkdir(tiny));
    {
        quarn::data::OpenOptions create;
        create.create = true;
        const auto provider = quarn::data::DataProvider::open(QStringLiteral("sqlite:") + file, create);
        // The row carries this machine's own boot id and pid namespace, so its pid can be judged
        // here. 2147483000 is far above the largest pid Linux hands out, 4194304, so no running
        // process can match it and the lock counts as garbage.
        const quarn::liveness::Machine here = quarn::liveness::Machine::current();
        provider->sqlConnection()->executeWithValues(
            QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime, HostKey, HostPid, HostStarted, HostBoot, "
                           "HostPidNs, HostBeat, HostBeatEvery) values ('WS-DEAD', 1, 'A01', '2024-05-01 08:00:00', 'K-DEAD', "
                           "2147483000, 1, ?, ?, 0, 10)"),
            {here.bootId, here.pidNamespace});
    }
    // A rollback journal, so that the delete must make a file of its own.
    ASSERT_EQ(sqliteJournalMode(file, QStringLiteral("delete")), QStringLiteral("delete"));
    // The variable hides the namespace of the same name for ordinary use, but a name before :: is
    // looked up among namespaces and types only, so quarn::data below still compiles.
    QProcess quarn;
    // The word sh after the script is its $0; the mount point, the database and the binary follow
    // as $1 to $3, which spares quoting the paths. The 256k file system has 64 blocks of 4k for
    // the copy and the filler together. dd ends with an error once the space runs out, which is
    // the aim, hence the || true. The exec makes the exit code quarn's.
    quarn.start(QStringLiteral("unshare"),
                {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
                 QStringLiteral("-c"),
                 QStringLiteral("mount -t tmpfs -o size=256k tmpfs \"$1\" && cp \"$2\" \"$1/q.db\" && "
                                "{ dd if=/dev/zero of=\"$1/fill\" bs=4k 2>/dev/null || true; } && "
                                "exec \"$3\" --database \"sqlite:$1/q.db\" --sweep --user A01"),
                 QStringLiteral("sh"), tiny, file, QStringLiteral(QUARN_BINARY)});
    ASSERT_TRUE(quarn.waitForFinished(30000));
    const QString err = QString::fromUtf8(quarn.readAllStandardError());
    EXPECT_EQ(quarn.exitCode(), 1) << err.toStdString();
    EXPECT_EQ(err.section(u'\n', 0, 0), QStringLiteral("quarn: 无法清除垃圾锁：磁盘已满，数据库无法写入。请腾出磁盘空间后再试"));
    EXPECT_TRUE(err.contains(QStringLiteral("database or disk is full"))) << err.toStdString();
    // The copy the sweep could not change is gone with its namespace; the original is untouched.
    EXPECT_EQ(quarn::data::DataProvider::open(QStringLiteral("sqlite:") + file)
                  ->sqlConnection()
                  ->executeWithValues(QStringLiteral("select count(*) from LogonInfo"))
                  .rows->field(0)
                  .toLong(),
              1);
}

// What a user types on a machine without a display: answered on the terminal, never an abort.
struct WithoutDisplay
{
    const char *name;
    QStringList arguments;
    int exitCode;
    // A fragment to be found in the output, not the whole of it, as the help text is long and Qt
    // may add words of its own.
    QString inOutput; // on standard output for exit code 0, on standard error otherwise
};

void PrintTo(const WithoutDisplay &c, std::ostream *os) { *os << c.name; }

class HostWithoutDisplayTest : public ::testing::TestWithParam<WithoutDisplay>
{
};

TEST_P(HostWithoutDisplayTest, AnswersOnTheTerminal)
{
    const WithoutDisplay &c = GetParam();
    // QT_QPA_PLATFORM is blanked along with the X11 and Wayland variables, because a value such as
    // offscreen inherited from the test run would let a window start succeed.
    const ProcessRun run = HostFixture::runQuarn(c.arguments, {{QStringLiteral("QT_QPA_PLATFORM"), QString()},
                                                  {QStringLiteral("DISPLAY"), QString()},
                                                  {QStringLiteral("WAYLAND_DISPLAY"), QString()}});
    // Qt aborts the process when it can load no platform plugin, which would show up here as
    // CrashExit.
    EXPECT_EQ(run.status, QProcess::NormalExit) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    const QString &text = c.exitCode == 0 ? run.out : run.err;
    EXPECT_TRUE(text.contains(c.inOutput)) << text.toStdString();
}

// The codes separate a wrong command line (2) from a valid request that could not be met (1).
// WindowWanted must name DISPLAY as the reason; the screenshot case must name the database file
// instead, which shows that it got past the question of a display. The version text is joined from
// adjacent literals by the preprocessor macro.
INSTANTIATE_TEST_SUITE_P(Cases, HostWithoutDisplayTest,
    ::testing::Values(
        WithoutDisplay{"Help", {QStringLiteral("--help")}, 0, QStringLiteral("--database <URL>")},
        WithoutDisplay{"ShortHelp", {QStringLiteral("-h")}, 0, QStringLiteral("用法：quarn")},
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
    // A start with a window, since that is where Qt looks for the runtime folder and would print
    // its warning.
    const ProcessRun run = HostFixture::runQuarn(processArguments(db->url(), QStringLiteral("A01"), QStringLiteral("WS-A"), 1)
                                        << QStringLiteral("--screenshot") << shot,
                                    {{QStringLiteral("XDG_RUNTIME_DIR"), QString()}});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << run.err.toStdString();
    // Qt words its complaints about this folder in more than one way, and not all need name the
    // variable, so the phrase is searched for as well.
    EXPECT_FALSE(run.err.contains(QStringLiteral("runtime directory"))) << run.err.toStdString();
    // Makes sure the quiet run did its work, and was not silent because it stopped early.
    EXPECT_TRUE(QFile::exists(shot));
}

// The same missing file as in the task tests, but for a plain window start with a user and neither
// a task nor a screenshot. The code is 1 and not 2 because the command line itself is correct.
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

// Chooses the server a case talks to: the real test database, or the same URL with its port
// replaced by one where nothing listens.
enum class Address { TestDatabase, ClosedPort };

struct PgStartFailure
{
    const char *name;
    Address address;
    QString password; // PGPASSWORD for the host; empty: none
    // Text that has to appear somewhere in standard error, either the host's own sentence or the
    // database client's.
    QString inMessage;
};

void PrintTo(const PgStartFailure &c, std::ostream *os) { *os << c.name; }

// A port on 127.0.0.1 that nothing listens on: one that was just free.
int closedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, which leaves the port at 0: the request to the kernel to pick a free one
    // at bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Goes into bind as the size of the address, and getsockname writes the actual size back, so
    // it cannot be const.
    socklen_t size = sizeof address;
    int port = 1; // nothing listens there either, should the socket calls fail
    // bind makes the kernel choose the port and getsockname then tells which. The port arrives in
    // network byte order, hence ntohs. listen is not called, so the socket accepts no connections.
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr *>(&address), size) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    // Outside the condition above, so that the descriptor is also closed when bind or getsockname
    // failed.
    if (s >= 0)
        ::close(s);
    return port;
}

class PgStartFailureTest : public ::testing::TestWithParam<PgStartFailure>
{
protected:
    // A skip in SetUp keeps gtest from running the test body, so the body can use db without
    // checking it for null.
    void SetUp() override
    {
        if (const QString why = TestDatabase::unavailableReason(quarn::data::Engine::PostgreSql); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        db = std::make_unique<TestDatabase>(quarn::data::Engine::PostgreSql);
    }
    // A pointer, because the database can be created only after the check that a PostgreSQL server
    // is available.
    std::unique_ptr<TestDatabase> db;
    QTemporaryDir folder;
};

TEST_P(PgStartFailureTest, IsReportedWithoutThePassword)
{
    const PgStartFailure &c = GetParam();
    // Starts from the working URL and changes at most the port, so user, host and database name
    // stay right and the failure has the one cause the case is about.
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
    // The message must still say which server was tried, with user, host and the port in use,
    // which for the closed-port case is the replaced one.
    EXPECT_TRUE(run.err.contains(QStringLiteral("postgresql://logonspy@127.0.0.1:%1/").arg(url.port()))) << run.err.toStdString();
    for (const QString &secret : {WrongPassword, rightPassword}) {
        EXPECT_FALSE(run.err.contains(secret)) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(secret)) << run.out.toStdString();
    }
    // Asked through the test's own connection: a start that failed must leave no lock row behind.
    EXPECT_TRUE(db->rows(QStringLiteral("select * from LogonInfo")).isEmpty());
}

// The wrong password is given in the unreachable case as well, although no server is there to
// reject it, so that a message quoting its connection settings would be caught.
INSTANTIATE_TEST_SUITE_P(Cases, PgStartFailureTest,
    ::testing::Values(PgStartFailure{"WrongPassword", Address::TestDatabase, WrongPassword, QStringLiteral("password authentication failed")},
                      PgStartFailure{"UnreachableServer", Address::ClosedPort, WrongPassword, QStringLiteral("无法打开数据库：数据库服务器没有在所给的地址和端口上运行。")},
                      // Without a display there is no one to ask.
                      PgStartFailure{"NoPasswordAndNoDisplay", Address::TestDatabase, QString(),
                                     QStringLiteral("password required (set PGPASSWORD or ~/.pgpass)")}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
