// quarn(1) in Chinese, as --help is: the options and exit codes come from their tables, so an
// option cannot be in the help and missing here; the rest says what a user of the installed
// package needs: what quarn does, where its files are, how to sweep at night.
#include "quarn/app/cli/manualpage.h"

#include "quarn/app/cli/optiontable.h"
#include "quarn/app/cli/terminaltable.h"

#include <QStringList>

namespace quarn::cli {

// Builds the manual page as a list of roff lines that manualPage() joins at the end. Running text
// goes through roffText(), which escapes it, while macros and font changes are added outside that
// call, since their own backslashes would otherwise be printed instead of obeyed. synopsis() and
// the options section both read the option table and share optionLabel(), whose result is finished
// roff and must not be escaped again.
QString roffText(const QString &text)
{
    QString out;
    out.reserve(text.size() * 2);
    char32_t before = 0;
    // Walks whole code points rather than UTF-16 units, so a break point cannot land inside a
    // surrogate pair. The initial 0 in `before` means there is no preceding character, hence no
    // break point ahead of the first one.
    for (const char32_t c : text.toUcs4()) {
        // troff breaks lines at blanks only: Chinese text gets break points of no width.
        if (before && terminal::mayBreakBetween(before, c))
            out += QLatin1String("\\:");
        // "\e" prints a backslash and "\-" a plain minus, so options and commands copied from the
        // page keep the character a shell expects.
        if (c == u'\\')
            out += QLatin1String("\\e");
        else if (c == u'-')
            out += QLatin1String("\\-");
        else
            out += QString::fromUcs4(&c, 1);
        before = c;
    }
    // Runs after the escaping, because the backslash of "\&" would itself be escaped by the loop
    // above. It looks at each line, not just the first, as troff reads a control character at the
    // start of any of them: ".5" becomes "\&.5", which prints the same.
    QStringList lines = out.split(u'\n');
    for (QString &line : lines)
        if (line.startsWith(u'.') || line.startsWith(u'\''))
            line.prepend(QLatin1String("\\&"));
    return lines.join(u'\n');
}

namespace {
// The macro covers only its own input line, so the text should hold no line feed and the result
// has to be a separate entry of the page.
QString bold(const QString &text) { return QStringLiteral(".B ") + roffText(text); }

// For a row with short name "x", name "foo" and value name "FILE" this gives "-x, --foo FILE", the
// names in bold and the value in italics. Without a short name the label starts at the two dashes.
QString optionLabel(const OptionRow &o)
{
    QString label = o.shortName.isEmpty() ? QString() : QStringLiteral("\\fB\\-%1\\fR, ").arg(o.shortName);
    label += QStringLiteral("\\fB%1\\fR").arg(roffText(QStringLiteral("--") + o.name));
    if (!o.valueName.isEmpty())
        label += QStringLiteral(" \\fI%1\\fR").arg(o.valueName);
    return label;
}

// One synopsis line per task: its option and the options that go with it.
QStringList synopsis()
{
    QStringList lines;
    // The tasks are written out here, so a new one shows up in the synopsis only when added to
    // this list; help and version share the closing line instead.
    for (const Task task : {Task::Window, Task::Journal, Task::Locks, Task::Sweep, Task::Register, Task::Unregister, Task::AddAccount,
                            Task::RemoveAccount}) {
        QString line = QStringLiteral("\\fBquarn\\fR");
        // First the option that selects the task, unbracketed because it is required; a task that
        // no row selects is left with the bare program name.
        for (const OptionRow &o : optionTable())
            if (o.task == task)
                line += QLatin1Char(' ') + optionLabel(o);
        // Then the optional companions in brackets, leaving out hidden rows and rows that select a
        // task themselves.
        for (const OptionRow &o : optionTable())
            if (!o.hidden && !o.task && o.goesWith.contains(task))
                line += QStringLiteral(" [%1]").arg(optionLabel(o));
        // Without ".br" troff would fill the next form onto the same output line.
        lines << line << QStringLiteral(".br");
    }
    lines << QStringLiteral("\\fBquarn\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR");
    return lines;
}
} // namespace

// Each entry of `p` becomes at least one input line, which matters because a macro is recognised
// only at the start of a line. `version` goes between the quotes of the title line unescaped, so
// it must not contain a quote.
QString manualPage(const QString &version, const InstalledPaths &paths)
{
    QStringList p;
    p << QStringLiteral(".TH QUARN 1 \"\" \"quarn %1\" \"用户命令\"").arg(version);
    // Ragged right and no hyphens: Chinese has no blanks to stretch, nor words to hyphenate.
    p << QStringLiteral(".ad l") << QStringLiteral(".nh");
    p << QStringLiteral(".SH 名称") << QStringLiteral("quarn \\- Quarn 参考宿主程序，含用户登录管理器");
    p << QStringLiteral(".SH 用法");
    p += synopsis();
    p << QStringLiteral(".SH 说明");
    p << roffText(QStringLiteral("quarn 打开数据库，为登录的用户写入本工作站的登录锁（表 LogonInfo 的一行），显示主窗口，"
                                 "并通过组件注册表载入模块。模块 VelmorLogonSpy 为管理员提供用户登录管理器（菜单“系统 > 用户登录管理器”），"
                                 "列出所有登录锁并清除垃圾锁。"));
    p << QStringLiteral(".PP");
    p << roffText(QStringLiteral("不给 --database 时打开内置的 SQLite 数据库 ~/.local/share/quarn/quarn.db（首次使用时新建）。"
                                 "正常退出（关闭窗口、SIGTERM、SIGINT）时宿主只删除自己的登录锁；被强行结束的宿主留下的锁由管理器或 --sweep 清除。"));
    p << QStringLiteral(".PP");
    p << roffText(QStringLiteral("每次运行只做一件事：不给表示任务的选项时打开窗口；--journal、--locks、--sweep、--register、--unregister、"
                                 "--add-account、--remove-account 各是一件事，不需要显示器。一次给两件事，或给了与所做的事不配的选项，"
                                 "quarn 不做任何事，以退出码 2 说明原因。"));
    p << QStringLiteral(".SH 管理员");
    // The identifier replaces both %1 before roffText() runs, so it is escaped along with the
    // sentence.
    p << roffText(QStringLiteral("内置的 SQLite 数据库文件没有账户：能写这个文件的人可以做任何事。用户登录管理器只对管理员开放，"
                                 "管理员的用户标识是 %1；以 --user %1 启动即以管理员身份登录。PostgreSQL 上由服务器的登录和账户决定谁是管理员。")
                      .arg(embeddedAdministratorId()));
    p << QStringLiteral(".SH 选项");
    for (const OptionRow &o : optionTable()) {
        if (o.hidden)
            continue;
        // ".TP" takes the next input line as the tag and what follows as the indented text, so
        // these three entries must stay together in this order, and the label must be a single
        // line.
        p << QStringLiteral(".TP") << optionLabel(o) << roffText(o.fullDescription());
    }
    p << QStringLiteral(".PP") << roffText(QStringLiteral("Qt 自己的选项（例如 -platform offscreen、-style NAME）也可以给。"));
    p << QStringLiteral(".SH 退出码");
    for (const ExitCodeRow &e : exitCodeTable())
        p << QStringLiteral(".TP") << QStringLiteral(".B %1").arg(e.code) << roffText(e.meaning);
    p << QStringLiteral(".SH 环境变量");
    // Kept by hand, unlike the options and exit codes: a variable added to the program has to be
    // added here too.
    const QList<std::pair<QString, QString>> environment{
        {QStringLiteral("QUARN_DATABASE"), QStringLiteral("--database 的默认值。")},
        {QStringLiteral("QUARN_COMPONENT_REGISTRY"), QStringLiteral("唯一使用的组件注册表文件，代替默认的注册表。")},
        {QStringLiteral("PGPASSWORD, PGPASSFILE"), QStringLiteral("PostgreSQL 密码的来处；没有时，有显示器则弹出密码对话框。")},
        {QStringLiteral("DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM"), QStringLiteral("打开窗口用的显示器。")},
        {QStringLiteral("COLUMNS"), QStringLiteral("标准输出不是终端时，--help 与表格的宽度。")},
    };
    for (const auto &[name, meaning] : environment)
        p << QStringLiteral(".TP") << bold(name) << roffText(meaning);
    p << QStringLiteral(".SH 文件");
    // The installed locations come from the caller; those under the home directory are fixed text
    // and must follow any change of the real ones.
    const QList<std::pair<QString, QString>> files{
        {paths.binary, QStringLiteral("宿主程序。")},
        {paths.module, QStringLiteral("用户登录管理器模块。")},
        {paths.systemRegistry, QStringLiteral("系统的组件注册表：安装软件包时在此注册模块，卸载时移除。")},
        {QStringLiteral("~/.config/quarn/components.json"), QStringLiteral("用户的组件注册表，先于系统的读取；--register 默认写入这里。")},
        {QStringLiteral("~/.local/share/quarn/quarn.db"), QStringLiteral("内置数据库（新建时权限 0600）。")},
        {paths.documentation + QStringLiteral("/README.md"), QStringLiteral("使用说明。")},
    };
    for (const auto &[path, meaning] : files)
        p << QStringLiteral(".TP") << QStringLiteral(".I %1").arg(roffText(path)) << roffText(meaning);
    p << QStringLiteral(".SH 示例");
    const QList<std::pair<QString, QString>> examples{
        {QStringLiteral("没有显示器时，以管理员身份打开用户登录管理器并截图："),
         QStringLiteral("quarn --demo --user %1 --command SPY --screenshot /tmp/quarn.png").arg(embeddedAdministratorId())},
        {QStringLiteral("列出垃圾锁，每行一条，供脚本读取："), QStringLiteral("quarn --locks --state garbage --format tsv")},
        {QStringLiteral("用 jq 列出垃圾锁所在的计算机："),
         QStringLiteral("quarn --locks --format json | jq -r '.[] | select(.state == \"garbage\") | .computer'")},
        {QStringLiteral("每晚 3 点清除垃圾锁（crontab -e 中的一行）："),
         QStringLiteral("0 3 * * * quarn --database sqlite:/srv/quarn/quarn.db --sweep --user %1 >>/var/log/quarn-sweep.log 2>&1")
             .arg(embeddedAdministratorId())},
    };
    // ".nf" keeps the command from being refilled and ".RS" indents it; both are closed again in
    // reverse order, or the examples after it would inherit the layout.
    for (const auto &[what, command] : examples)
        p << QStringLiteral(".PP") << roffText(what) << QStringLiteral(".PP") << QStringLiteral(".nf") << QStringLiteral(".RS")
          << roffText(command) << QStringLiteral(".RE") << QStringLiteral(".fi");
    return p.join(u'\n') + u'\n';
}

} // namespace quarn::cli
