#include "quarn/app/cli/options.h"

#include "platform/datetime.h"

#include <QCommandLineParser>
#include <QSysInfo>

namespace quarn {

namespace {

// The options that QGuiApplication and QApplication take out of argv themselves: accepted here so
// that they are no error, and not shown in the help.
void addQtOptions(QCommandLineParser &parser)
{
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style", "stylesheet"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("VALUE"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : {"reverse", "widgetcount"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

} // namespace

QStringList commandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

QString versionText() { return QStringLiteral("quarn %1").arg(QStringLiteral(QUARN_VERSION)); }

ParsedOptions parseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quarn 参考宿主程序"));
    // -platform, -style: Qt's own options are single-dash words.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示本帮助并退出"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("显示版本并退出"));
    parser.addOptions({help, version});
    addQtOptions(parser);
    const QCommandLineOption database(QStringLiteral("database"),
        QStringLiteral("数据库地址：sqlite:PATH，或 libpq 的任一种连接串（postgresql://USER@HOST:PORT,HOST2:PORT2/DBNAME?sslmode=verify-full&target_session_attrs=read-write、"
                       "host=… dbname=… 或 service=NAME；密码不写在串里）。默认取 QUARN_DATABASE，否则为内置数据库"),
        QStringLiteral("URL"));
    const QCommandLineOption create(QStringLiteral("create"), QStringLiteral("数据库不存在时新建，并建立数据表（PostgreSQL：连同账户表与服务器执行的权限规则，可重复运行）"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("登录用户的标识（PostgreSQL 上由服务器的登录决定，可以不给；给了须与之相同）"), QStringLiteral("ID"));
    const QCommandLineOption computer(QStringLiteral("computer"), QStringLiteral("计算机名（默认为本机名）"), QStringLiteral("NAME"));
    const QCommandLineOption project(QStringLiteral("project"), QStringLiteral("打开的项目编号"), QStringLiteral("ID"));
    const QCommandLineOption command(QStringLiteral("command"), QStringLiteral("启动后发给模块的命令，例如 SPY"), QStringLiteral("CMD"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("窗口就绪后保存 PNG 截图并退出"), QStringLiteral("FILE"));
    const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("为新建的空数据库填入演示数据"));
    const QCommandLineOption reg(QStringLiteral("register"), QStringLiteral("注册组件库并退出"), QStringLiteral("PATH"));
    const QCommandLineOption unreg(QStringLiteral("unregister"), QStringLiteral("注销组件库并退出"), QStringLiteral("PATH"));
    const QCommandLineOption registry(QStringLiteral("registry"), QStringLiteral("组件注册表文件"), QStringLiteral("FILE"));
    const QCommandLineOption journal(QStringLiteral("journal"), QStringLiteral("按时间倒序列出数据变更日志并退出"));
    const QCommandLineOption since(QStringLiteral("since"), QStringLiteral("与 --journal 同用：只列出此时刻以后的记录，例如 2024-05-01 或 \"2024-05-01 08:00:00\""),
                                   QStringLiteral("DATE"));
    const QCommandLineOption addAccount(QStringLiteral("add-account"),
        QStringLiteral("PostgreSQL：为数据库角色 ROLE 建立账户（与 --user ID 同用，--admin 使其成为管理员）并退出；须由数据表的所有者运行"),
        QStringLiteral("ROLE"));
    const QCommandLineOption admin(QStringLiteral("admin"), QStringLiteral("与 --add-account 同用：账户有管理员的权限"));
    const QCommandLineOption removeAccount(QStringLiteral("remove-account"),
        QStringLiteral("PostgreSQL：删除数据库角色 ROLE 的账户并退出（角色本身保留）"), QStringLiteral("ROLE"));
    const QCommandLineOption locks(QStringLiteral("locks"), QStringLiteral("按登录时间倒序列出所有登录锁及其状态（在线、垃圾锁、未知）并退出"));
    const QCommandLineOption sweep(QStringLiteral("sweep"), QStringLiteral("删除已证实为垃圾锁的登录锁（记入变更日志）并退出"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"), QStringLiteral("与 --sweep 同用：只列出将删除的锁，不删除"));
    parser.addOptions({database, create, user, computer, project, command, screenshot, demo, reg, unreg, registry, journal, since,
                       addAccount, admin, removeAccount, locks, sweep, dryRun});

    ParsedOptions result;
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (parser.isSet(help)) {
        result.helpRequested = true;
        // Without an application object the parser does not know the program's name.
        result.helpText = parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("quarn"));
        return result;
    }
    if (parser.isSet(version)) {
        result.versionRequested = true;
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error = QStringLiteral("无法识别的参数：%1").arg(parser.positionalArguments().join(QLatin1Char(' ')));
        return result;
    }

    HostOptions &o = result.options;
    o.databaseUrl = parser.isSet(database) ? parser.value(database) : qEnvironmentVariable("QUARN_DATABASE");
    o.create = parser.isSet(create);
    o.userId = parser.value(user);
    o.computer = parser.isSet(computer) ? parser.value(computer) : QSysInfo::machineHostName();
    if (o.computer.isEmpty()) {
        result.error = QStringLiteral("计算机名不能为空");
        return result;
    }
    if (parser.isSet(project)) {
        bool ok = false;
        o.projectId = parser.value(project).toInt(&ok);
        if (!ok || o.projectId < 0) {
            result.error = QStringLiteral("项目编号必须是非负整数：%1").arg(parser.value(project));
            return result;
        }
    }
    o.command = parser.value(command);
    o.screenshotFile = parser.value(screenshot);
    o.demo = parser.isSet(demo);
    o.registerLibrary = parser.value(reg);
    o.unregisterLibrary = parser.value(unreg);
    o.registryFile = parser.value(registry);
    if (!o.registerLibrary.isEmpty() && !o.unregisterLibrary.isEmpty())
        result.error = QStringLiteral("--register 与 --unregister 不能同时使用");
    o.journal = parser.isSet(journal);
    if (parser.isSet(since)) {
        const auto at = platform::DateTime::parse(parser.value(since));
        if (!o.journal)
            result.error = QStringLiteral("--since 只能与 --journal 同用");
        else if (!at)
            result.error = QStringLiteral("无法识别的时刻：%1（应为 yyyy-mm-dd 或 yyyy-mm-dd hh:mm:ss）").arg(parser.value(since));
        else
            o.journalSince = at->toDisplayString();
    }
    if (result.error)
        return result;
    o.addAccount = parser.value(addAccount);
    o.administrator = parser.isSet(admin);
    o.removeAccount = parser.value(removeAccount);
    if (parser.isSet(addAccount) && o.addAccount.isEmpty())
        result.error = QStringLiteral("--add-account 需要数据库角色名");
    else if (parser.isSet(removeAccount) && o.removeAccount.isEmpty())
        result.error = QStringLiteral("--remove-account 需要数据库角色名");
    else if (!o.addAccount.isEmpty() && !o.removeAccount.isEmpty())
        result.error = QStringLiteral("--add-account 与 --remove-account 不能同时使用");
    else if (!o.addAccount.isEmpty() && o.userId.isEmpty())
        result.error = QStringLiteral("--add-account 需要 --user ID：该角色登录后的用户标识");
    else if (!o.removeAccount.isEmpty() && parser.isSet(user))
        result.error = QStringLiteral("--remove-account 不用 --user");
    else if (o.administrator && o.addAccount.isEmpty())
        result.error = QStringLiteral("--admin 只能与 --add-account 同用");
    o.locks = parser.isSet(locks);
    o.sweep = parser.isSet(sweep);
    o.dryRun = parser.isSet(dryRun);
    if (result.error)
        return result;
    if (o.dryRun && !o.sweep)
        result.error = QStringLiteral("--dry-run 只能与 --sweep 同用");
    else if (int(o.locks) + int(o.sweep) + int(o.journal) > 1)
        result.error = QStringLiteral("--locks、--sweep 与 --journal 只能选一个");
    return result;
}

} // namespace quarn
