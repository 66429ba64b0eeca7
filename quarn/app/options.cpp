/*
 * Translates command-line arguments into HostOptions and reports mistakes as text instead of
 * printing or exiting. parseOptions returns early on syntax errors, help, stray words, an empty
 * computer name or a bad project number, so the options after that point keep their defaults; a
 * caller must look at helpRequested and error before using them. needsNoDisplay is a separate,
 * cruder scan of the raw argv, usable before any Qt application object exists.
 */
#include "options.h"

#include "platform/datetime.h"

#include <QCommandLineParser>
#include <QSysInfo>

#include <cstring>

namespace quarn {

ParsedOptions parseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quarn 参考宿主程序"));
    parser.addHelpOption();
    const QCommandLineOption database(QStringLiteral("database"),
        QStringLiteral("数据库地址：sqlite:PATH 或 postgresql://USER@HOST:PORT/DBNAME（默认取 QUARN_DATABASE，否则为内置数据库）"),
        QStringLiteral("URL"));
    const QCommandLineOption create(QStringLiteral("create"), QStringLiteral("数据库不存在时新建，并建立数据表"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("登录用户的标识"), QStringLiteral("ID"));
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
    parser.addOptions({database, create, user, computer, project, command, screenshot, demo, reg, unreg, registry, journal, since});

    ParsedOptions result;
    // parse() only reports failure, whereas QCommandLineParser::process() would print and end the
    // program itself.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    // Tested before the positional arguments, so --help wins over stray words.
    if (parser.isSet(QStringLiteral("help"))) {
        result.helpRequested = true;
        result.helpText = parser.helpText();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error = QStringLiteral("无法识别的参数：%1").arg(parser.positionalArguments().join(QLatin1Char(' ')));
        return result;
    }

    HostOptions &o = result.options;
    // Tests isSet() and not emptiness: an explicit --database= gives an empty URL, hence the
    // embedded database, even when QUARN_DATABASE is set.
    o.databaseUrl = parser.isSet(database) ? parser.value(database) : qEnvironmentVariable("QUARN_DATABASE");
    o.create = parser.isSet(create);
    o.userId = parser.value(user);
    o.computer = parser.isSet(computer) ? parser.value(computer) : QSysInfo::machineHostName();
    // Catches an explicit --computer= as well as a machine that reports no host name.
    if (o.computer.isEmpty()) {
        result.error = QStringLiteral("计算机名不能为空");
        return result;
    }
    if (parser.isSet(project)) {
        bool ok = false;
        o.projectId = parser.value(project).toInt(&ok);
        // toInt() clears ok for text such as "abc" and for numbers beyond int, such as 3000000000;
        // "-1" converts and is caught by the range test. Without --project the id stays 0.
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
    // Does not return at once, so a --since error found below replaces this text.
    if (!o.registerLibrary.isEmpty() && !o.unregisterLibrary.isEmpty())
        result.error = QStringLiteral("--register 与 --unregister 不能同时使用");
    o.journal = parser.isSet(journal);
    if (parser.isSet(since)) {
        const auto at = platform::DateTime::parse(parser.value(since));
        // A missing --journal is reported first, even when the time is unreadable too.
        // journalSince is set only when both tests pass, and then in the normalised form, not as
        // typed.
        if (!o.journal)
            result.error = QStringLiteral("--since 只能与 --journal 同用");
        else if (!at)
            result.error = QStringLiteral("无法识别的时刻：%1（应为 yyyy-mm-dd 或 yyyy-mm-dd hh:mm:ss）").arg(parser.value(since));
        else
            o.journalSince = at->toDisplayString();
    }
    return result;
}

// Looks for an option name followed by the end of the argument or by '=': "--journal" and
// "--register=x" match, "--journals" does not, because an 's' follows the nine matching
// characters. Reading argv[i][n] stays within the string, since n equal characters mean index n is
// at worst the terminating zero. New display-free options have to be added to this list as well as
// to the parser.
bool needsNoDisplay(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        for (const char *name : {"--register", "--unregister", "-register", "-unregister", "--journal", "-journal"}) {
            const auto n = std::strlen(name);
            if (std::strncmp(argv[i], name, n) == 0 && (argv[i][n] == '\0' || argv[i][n] == '='))
                return true;
        }
    }
    return false;
}

} // namespace quarn
