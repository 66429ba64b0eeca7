// Starting hosts for tests and reading what they left in the database.
#include "hostfixture.h"

#include "quarn/app/host/mainwindow.h"
#include "quarn/app/host/translations.h"

#include "platform/com/registry.h"
#include "platform/controls/form.h"
#include "platform/controls/listview.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QThread>

#include <functional>

// Gives each test a newly made database with seeded rows, then runs hosts against it, either as
// objects in the test process or as child processes. One component registry is built per suite by
// a child process and shared by both kinds of host. On PostgreSQL the start methods first get a
// role for the user and connect through its URL, while other engines use the database's own URL.
// In-process hosts are owned by the fixture and cleared in TearDown, whereas child processes
// belong to the caller. The remaining helpers read lock rows, look up windows, or run the program
// to its end and collect its output.
QTemporaryDir *HostFixture::s_registryDir = nullptr;
const QString HostFixture::AdministratorId = QStringLiteral("5B7F2C69-D1E7-4B25-8E3A-6C29F07B5D14");

QString HostFixture::registryPath() { return s_registryDir->filePath(QStringLiteral("components.json")); }

void HostFixture::SetUpTestSuite()
{
    // Has to come first, because registryPath() dereferences this pointer.
    s_registryDir = new QTemporaryDir;
    // Registered the way a user does it: quarn --register.
    QProcess reg;
    reg.start(QStringLiteral(QUARN_BINARY), {QStringLiteral("--registry"), registryPath(), QStringLiteral("--register"),
                                             QStringLiteral(LOGONSPY_MODULE_PATH)});
    ASSERT_TRUE(reg.waitForFinished(30000));
    ASSERT_EQ(reg.exitCode(), 0) << reg.readAllStandardError().toStdString();
    // Points the registry of the test process at the file the child has just written, so
    // in-process hosts find the same module as separate ones.
    platform::ComponentRegistry::instance().setRegistryPath(registryPath());
    quarn::installChineseTranslations();
}

void HostFixture::TearDownTestSuite()
{
    delete s_registryDir;
    s_registryDir = nullptr;
}

void HostFixture::SetUp()
{
    // Returning here leaves db null. TearDown still runs after a skip, so it must not use db.
    if (const QString why = TestDatabase::unavailableReason(engine()); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    db = std::make_unique<TestDatabase>(engine());
    // Project 1 is the default project of the start methods, and A01 is an operator that tests can
    // log on as.
    db->exec(QStringLiteral("insert into AuditProject (XMID, XMMC) values (1, '预算执行审计')"));
    db->exec(QStringLiteral("insert into Operator (CZYID, CZYMC, CZYDM) values ('A01', '张伟', 'zhangwei')"));
}

void HostFixture::TearDown()
{
    // Must precede the check below: left to member destruction, the hosts would still exist while
    // the module is tested for being unloaded.
    hosts.clear(); // each shuts down
    // The module went with the last host: nothing of it is left loaded.
    EXPECT_FALSE(platform::ComponentRegistry::instance().isLoaded(QStringLiteral(LOGONSPY_MODULE_PATH)));
}

quarn::HostOptions HostFixture::hostOptions(const QString &user, const QString &computer, int project)
{
    quarn::HostOptions options;
    // On PostgreSQL this can create the role as a side effect, since roleFor() makes it on first
    // use.
    options.databaseUrl = engine() == quarn::data::Engine::PostgreSql ? roleFor(user).url() : db->url();
    options.userId = user;
    options.computer = computer;
    options.projectId = project;
    return options;
}

const TestRole &HostFixture::roleFor(const QString &user)
{
    for (const auto &role : roles)
        if (role->userId() == user)
            return *role;
    // The vector holds pointers, so references returned earlier stay valid when a later user makes
    // it grow.
    roles.push_back(std::make_unique<TestRole>(*db, user, user == AdministratorId ? TestRole::Administrator : TestRole::Workstation));
    return *roles.back();
}

quarn::Host &HostFixture::startHost(const QString &user, const QString &computer, int project, bool demo)
{
    // The user picks the role and is also passed on as the claimed user id, so the two agree.
    // startHostAs() can be called directly to make them differ.
    if (engine() == quarn::data::Engine::PostgreSql)
        return startHostAs(roleFor(user), computer, user, project, demo);
    quarn::HostOptions options = hostOptions(user, computer, project);
    options.demo = demo;
    hosts.push_back(std::make_unique<quarn::Host>(options));
    hosts.back()->start();
    return *hosts.back();
}

quarn::Host &HostFixture::startHostAs(const TestRole &role, const QString &computer, const QString &user, int project, bool demo)
{
    quarn::HostOptions options;
    options.databaseUrl = role.url();
    options.userId = user;
    options.computer = computer;
    options.projectId = project;
    options.demo = demo;
    hosts.push_back(std::make_unique<quarn::Host>(options));
    // Set before start(), which may need the password to log in. The lambda keeps its own copy, so
    // later prompts do not depend on the role object.
    hosts.back()->setPasswordPrompt([password = role.password()](const QString &) { return std::optional<QString>(password); });
    // A named object, so it lasts through start(); an unnamed temporary would be gone before the
    // host logs in.
    const TestRole::NoPasswordInTheEnvironment typedIn;
    hosts.back()->start();
    return *hosts.back();
}

QStringList HostFixture::processArguments(const QString &url, const QString &user, const QString &computer, int project)
{
    QStringList arguments{QStringLiteral("--registry"), registryPath(), QStringLiteral("--database"), url};
    // An empty user leaves out the option altogether instead of passing an empty value. User A01
    // on WS-1 with project 1 ends in: --user A01 --computer WS-1 --project 1.
    if (!user.isEmpty())
        arguments << QStringLiteral("--user") << user;
    return arguments << QStringLiteral("--computer") << computer << QStringLiteral("--project") << QString::number(project);
}

namespace {
// Starts quarn and waits until its logon lock of `computer` is in LogonInfo (read by `locks`).
std::unique_ptr<QProcess> startAndAwaitLock(QProcessEnvironment env, const QStringList &arguments, const QString &computer,
                                            const std::function<QList<QStringList>()> &locks)
{
    auto process = std::make_unique<QProcess>();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(QUARN_BINARY), arguments);
    if (!process->waitForStarted(10000)) {
        ADD_FAILURE() << "quarn did not start";
        // Failures are recorded but the process is still returned, so callers can dereference the
        // result without a null check.
        return process;
    }
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        // Matches on the computer name alone, the first column of locks(). A row already there
        // under that name would end the wait at once, so each start needs a name not yet in the
        // table.
        for (const auto &row : locks())
            if (row[0] == computer)
                return process;
        if (process->state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    ADD_FAILURE() << "no logon lock of " << computer.toStdString() << " appeared";
    return process;
}
} // namespace

std::unique_ptr<QProcess> HostFixture::startProcess(const QString &user, const QString &computer, int project)
{
    if (engine() == quarn::data::Engine::PostgreSql)
        return startProcessAs(roleFor(user), user, computer, project);
    return startAndAwaitLock(QProcessEnvironment::systemEnvironment(), processArguments(db->url(), user, computer, project),
                             computer, [this] { return locks(); });
}

std::unique_ptr<QProcess> HostFixture::startProcessAs(const TestRole &role, const QString &user, const QString &computer, int project)
{
    return startAndAwaitLock(role.environment(), processArguments(role.url(), user, computer, project), computer,
                             [this] { return locks(); });
}

QList<QStringList> HostFixture::locks() const
{
    return db->rows(QStringLiteral("select Computer, ProjID, UserID, LoginTime from LogonInfo order by Computer"));
}

QStringList HostFixture::lockedComputersOnAFreshConnection() const
{
    const auto provider = quarn::data::DataProvider::open(db->url());
    // The end is tested before the first read, so an empty table gives an empty list.
    const auto rs = provider->connection()->execute(QStringLiteral("select Computer from LogonInfo order by Computer"),
                                                    host::IDatabaseConnection::Text);
    QStringList computers;
    for (; !rs->eof(); rs->moveNext())
        computers.append(rs->field(0).toText());
    return computers;
}

int HostFixture::count(const QString &table) const
{
    // The table name goes into the SQL text unquoted, so pass only fixed names. The value() calls
    // turn a missing row into 0.
    return db->rows(QStringLiteral("select count(*) from %1").arg(table)).value(0).value(0).toInt();
}

platform::Form *HostFixture::managerWindow(quarn::Host &host) const
{
    // The cast gives null for subwindows holding some other widget, and these are passed over. The
    // first form with the matching object name wins.
    for (QMdiSubWindow *sub : host.mainWindow()->mdiArea()->subWindowList())
        if (auto *form = qobject_cast<platform::Form *>(sub->widget()); form && form->objectName() == QLatin1String("frmLogonSpy"))
            return form;
    return nullptr;
}

platform::ListView *HostFixture::managerList(quarn::Host &host) const
{
    platform::Form *form = managerWindow(host);
    // Null means either that the window is not open or that it has no such list; tests should
    // check before use.
    return form ? form->findChild<platform::ListView *>(QStringLiteral("ListView1")) : nullptr;
}

int HostFixture::childWindows(quarn::Host &host) const { return int(host.mainWindow()->mdiArea()->subWindowList().size()); }

HostFixture::ProcessRun HostFixture::runQuarn(const QStringList &arguments, const QList<std::pair<QString, QString>> &changes)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Applied after the platform setting, so a caller can override or remove that too. A variable
    // cannot be set to an empty value this way.
    for (const auto &[name, value] : changes) {
        if (value.isEmpty())
            env.remove(name);
        else
            env.insert(name, value);
    }
    return runQuarn(arguments, env);
}

HostFixture::ProcessRun HostFixture::runQuarnAs(const TestRole &role, const QStringList &arguments)
{
    auto env = role.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return runQuarn(arguments, env);
}

HostFixture::ProcessRun HostFixture::runQuarn(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral(QUARN_BINARY), arguments);
    ProcessRun run;
    // Also false when the program could not be started. The run is then returned with its
    // defaults, exit code -1 and CrashExit.
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Waits for the killed child to be gone before p is destroyed.
        p.waitForFinished();
        ADD_FAILURE() << "quarn did not finish";
        return run;
    }
    run.status = p.exitStatus();
    // The exit code means something only after a normal exit: a run that returns 1 gives 1, one
    // ended by a signal gives -1.
    run.exitCode = run.status == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}
