// quarn's options, the tasks they ask for or go with, the exit codes, and the help made of them.
#include "quarn/app/cli/optiontable.h"

#include "quarn/app/cli/terminaltable.h"
#include "quarn/app/process/cleanexit.h"

namespace quarn::cli {

namespace {
// Everything a database is opened for.
const QList<Task> DatabaseTasks{Task::Window, Task::Journal, Task::AddAccount, Task::RemoveAccount, Task::Locks, Task::Sweep};

// Rows follow the field order of OptionRow. Each row either names a task and leaves goesWith
// empty, or names no task and lists at least one in goesWith; taskOption() and fullDescription()
// build on that split. No two rows may name the same task, since taskOption() would find only the
// first.
QList<OptionRow> makeTable()
{
    const QString admin = embeddedAdministratorId();
    QList<OptionRow> t{
        {QStringLiteral("help"), QStringLiteral("h"), {}, QStringLiteral("显示本帮助并退出"), Task::Help, {}},
        {QStringLiteral("version"), QStringLiteral("v"), {}, QStringLiteral("显示版本并退出"), Task::Version, {}},
        {QStringLiteral("database"), {}, QStringLiteral("URL"),
         QStringLiteral("数据库地址：sqlite:PATH，或 libpq 的任一种连接串（postgresql://USER@HOST:PORT,HOST2:PORT2/DBNAME"
                        "?sslmode=verify-full&target_session_attrs=read-write、host=… dbname=… 或 service=NAME；密码不写在串里）。"
                        "默认取环境变量 QUARN_DATABASE，否则为内置数据库 ~/.local/share/quarn/quarn.db"),
         {}, DatabaseTasks},
        {QStringLiteral("create"), {}, {},
         QStringLiteral("数据库不存在时新建，并建立缺少的数据表（PostgreSQL：连同账户表与服务器执行的权限规则，可重复运行）"),
         {}, {Task::Window, Task::AddAccount, Task::RemoveAccount}},
        {QStringLiteral("user"), {}, QStringLiteral("ID"),
         QStringLiteral("登录用户的标识。内置的 SQLite 数据库没有账户，管理员的标识是 %1，以它登录才能打开用户登录管理器；"
                        "PostgreSQL 上由服务器的登录决定，可以不给，给了须与之相同。与 --add-account 同用：该角色登录后的用户标识")
             .arg(admin),
         {}, {Task::Window, Task::AddAccount, Task::Sweep}},
        {QStringLiteral("computer"), {}, QStringLiteral("NAME"), QStringLiteral("登录锁中的计算机名（默认为本机名）"), {},
         {Task::Window, Task::Sweep}},
        {QStringLiteral("project"), {}, QStringLiteral("ID"), QStringLiteral("打开的项目编号（默认 0：不打开项目）"), {}, {Task::Window}},
        {QStringLiteral("command"), {}, QStringLiteral("CMD"), QStringLiteral("窗口就绪后执行的命令：LOCKS 打开登录锁状态窗口，其他命令（例如 SPY：用户登录管理器）发给模块"), {}, {Task::Window}},
        {QStringLiteral("screenshot"), {}, QStringLiteral("FILE"),
         QStringLiteral("窗口就绪后保存 PNG 截图并退出；没有显示器时在屏幕外绘制"), {}, {Task::Window}},
        {QStringLiteral("demo"), {}, {}, QStringLiteral("为新建的空数据库填入演示数据"), {}, {Task::Window}},
        {QStringLiteral("register"), {}, QStringLiteral("PATH"), QStringLiteral("注册绝对路径 PATH 处的组件库并退出"), Task::Register, {}},
        {QStringLiteral("unregister"), {}, QStringLiteral("PATH"), QStringLiteral("注销 PATH 处的组件库并退出"), Task::Unregister, {}},
        {QStringLiteral("registry"), {}, QStringLiteral("FILE"), QStringLiteral("读写这个组件注册表文件，而不是默认的注册表"), {},
         {Task::Window, Task::Register, Task::Unregister}},
        {QStringLiteral("journal"), {}, {}, QStringLiteral("按时间倒序列出数据变更日志并退出"), Task::Journal, {}},
        {QStringLiteral("since"), {}, QStringLiteral("DATE"),
         QStringLiteral("只列出此时刻以后的日志，例如 2024-05-01 或 \"2024-05-01 08:00:00\""), {}, {Task::Journal}},
        {QStringLiteral("locks"), {}, {}, QStringLiteral("按登录时间倒序列出所有登录锁及其状态（在线、垃圾锁、未知）并退出"), Task::Locks, {}},
        {QStringLiteral("state"), {}, QStringLiteral("STATE"),
         QStringLiteral("只列出这种状态的登录锁：live（在线）、garbage（垃圾锁）或 unknown（未知）"), {}, {Task::Locks}},
        {QStringLiteral("format"), {}, QStringLiteral("FORMAT"),
         QStringLiteral("输出格式：table（表格，默认）、tsv（首行为列名，每行一条记录，制表符、换行和反斜杠写作 \\t、\\n、\\\\，不截断）"
                        "或 json（对象数组，键为英文）"),
         {}, {Task::Locks, Task::Journal}},
        {QStringLiteral("sweep"), {}, {}, QStringLiteral("删除已证实为垃圾锁的登录锁（记入变更日志）并退出"), Task::Sweep, {}},
        {QStringLiteral("dry-run"), {}, {}, QStringLiteral("只列出将删除的锁，不删除"), {}, {Task::Sweep}},
        {QStringLiteral("add-account"), {}, QStringLiteral("ROLE"),
         QStringLiteral("PostgreSQL：为数据库角色 ROLE 建立账户（须同时给 --user ID）并退出；须由数据表的所有者运行"), Task::AddAccount,
         {}},
        {QStringLiteral("admin"), {}, {}, QStringLiteral("账户有管理员的权限"), {}, {Task::AddAccount}},
        {QStringLiteral("remove-account"), {}, QStringLiteral("ROLE"),
         QStringLiteral("PostgreSQL：删除数据库角色 ROLE 的账户并退出（角色本身保留）"), Task::RemoveAccount, {}},
    };
    // The options that QGuiApplication and QApplication take out of argv themselves: accepted here
    // so that they are no error, and not listed.
    const QList<Task> anyTask{Task::Window, Task::Help, Task::Version, Task::Register, Task::Unregister, Task::Journal,
                              Task::AddAccount, Task::RemoveAccount, Task::Locks, Task::Sweep};
    // These take a value, and the non-empty value name is what marks them so. helpText() does not
    // print it, as it passes over hidden rows.
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style", "stylesheet"})
        t.append({QString::fromLatin1(name), {}, QStringLiteral("VALUE"), {}, {}, anyTask, true});
    for (const char *name : {"reverse", "widgetcount"})
        t.append({QString::fromLatin1(name), {}, {}, {}, {}, anyTask, true});
    return t;
}

// Takes off every leading dash, so "-h", "--h" and "h" come out alike, and "--" comes out empty.
QString withoutDashes(QStringView name)
{
    while (name.startsWith(u'-'))
        name = name.mid(1);
    return name.toString();
}
} // namespace

QString OptionRow::label() const
{
    QString text = shortName.isEmpty() ? QString() : QStringLiteral("-%1, ").arg(shortName);
    text += QStringLiteral("--") + name;
    if (!valueName.isEmpty())
        text += QStringLiteral(" <%1>").arg(valueName);
    return text;
}

// Options that ask for a task or go with the window get no prefix, even if they go with other
// tasks too, as --create does. The others name their tasks in the order of goesWith: --format gets
// "与 --locks 或 --journal 同用：" in front.
QString OptionRow::fullDescription() const
{
    if (task || goesWith.contains(Task::Window))
        return description;
    QStringList names;
    for (const Task t : goesWith)
        names.append(taskOption(t));
    // Both values go in with one arg() call, so a per cent sign and digit inside the description
    // would not be taken for a placeholder.
    return QStringLiteral("与 %1 同用：%2").arg(names.join(QStringLiteral(" 或 ")), description);
}

// Built at the first call and unchanged afterwards, so references and pointers into it stay valid.
// makeTable() copies DatabaseTasks, a namespace-scope object, so the first call must not come
// before this file's statics are set up. makeTable() must not call anything that comes back here,
// such as taskOption(), because the static would be entered again during its own initialisation.
const QList<OptionRow> &optionTable()
{
    static const QList<OptionRow> table = makeTable();
    return table;
}

const OptionRow *findOption(QStringView name)
{
    const QString bare = withoutDashes(name);
    // Most rows have no short name, and an empty `bare`, as from "--", would equal it. The
    // isEmpty() test prevents that; without it "--" would find the first row with no letter,
    // --database.
    for (const OptionRow &o : optionTable())
        if (o.name == bare || (!o.shortName.isEmpty() && o.shortName == bare))
            return &o;
    return nullptr;
}

QString taskOption(Task task)
{
    // A row that asks for no task holds an empty optional, which equals no Task value, so it is
    // passed over. No row names Task::Window, so the window falls through to the empty string.
    for (const OptionRow &o : optionTable())
        if (o.task == task)
            return QStringLiteral("--") + o.name;
    return {};
}

const QList<ExitCodeRow> &exitCodeTable()
{
    static const QList<ExitCodeRow> table{
        {0, QStringLiteral("完成")},
        {1, QStringLiteral("没有做成：数据库打不开或出错、没有密码、没有显示器可开窗口、注册失败、截图写不出，"
                           "或清除时服务器拒绝删除部分垃圾锁；原因写在标准错误输出")},
        {2, QStringLiteral("命令行有误（未知选项、一次给了两件事、选项与所做的事不配、取值不对），"
                           "或 PostgreSQL 上 --user 与服务器所知的登录用户不符")},
        {LockLeftBehindExitCode, QStringLiteral("窗口已关闭，但数据库在限定时间内没有让宿主删除自己的登录锁：它留作垃圾锁，"
                                                "日志中有说明；用 quarn --sweep 或用户登录管理器清除")},
    };
    return table;
}

QString embeddedAdministratorId() { return QStringLiteral("5B7F2C69-D1E7-4B25-8E3A-6C29F07B5D14"); }

QString helpText(int width)
{
    QStringList lines{QStringLiteral("用法：quarn [选项]")};
    lines += terminal::wrap(QStringLiteral("Quarn 参考宿主程序：打开数据库，写入本工作站的登录锁，载入模块。"), width);
    lines += terminal::wrap(QStringLiteral("不给表示任务的选项时打开窗口；每次运行只做一件事。"), width);
    lines << QString() << QStringLiteral("选项：");
    // The labels' column: as wide as the widest label, unless that leaves the descriptions too
    // little room; then each description goes on the lines under its label.
    constexpr int indent = 2, gap = 2, leastForText = 24;
    int labelWidth = 0;
    // Hidden labels are left out, or "--platformpluginpath <VALUE>", 28 cells, would push every
    // description further right.
    for (const OptionRow &o : optionTable())
        if (!o.hidden)
            labelWidth = std::max(labelWidth, terminal::displayWidth(o.label()));
    // The widest label shown is "--remove-account <ROLE>" with 23 cells, so text beside the labels
    // starts at column 2 + 23 + 2 = 27. That needs a width of at least 51, which leaves 24 cells
    // for text. At 80 the text gets 53; at 50 it moves under the labels, indented by 6, and gets
    // 44.
    const bool besides = width <= 0 || width - indent - labelWidth - gap >= leastForText;
    const int textColumn = besides ? indent + labelWidth + gap : indent + 4;
    // 0 tells wrap() to leave a description on one line; otherwise the text is wrapped at 12 cells
    // or more, however small the width.
    const int textWidth = width <= 0 ? 0 : std::max(leastForText / 2, width - textColumn);
    for (const OptionRow &o : optionTable()) {
        if (o.hidden)
            continue;
        const QString label = QString(indent, u' ') + o.label();
        const QStringList text = terminal::wrap(o.fullDescription(), textWidth);
        if (besides) {
            // wrap() returns at least one line, so the label is printed even for an empty
            // description. The label already holds its indent: "  --demo" takes 8 cells and gets
            // 19 blanks to reach column 27, and later lines get 27 blanks.
            for (qsizetype i = 0; i < text.size(); ++i)
                lines.append((i == 0 ? label + QString(textColumn - terminal::displayWidth(label), u' ') : QString(textColumn, u' '))
                             + text[i]);
        } else {
            lines.append(label);
            for (const QString &t : text)
                lines.append(QString(textColumn, u' ') + t);
        }
    }
    lines.append(QString());
    lines.append(QStringLiteral("退出码："));
    for (const ExitCodeRow &e : exitCodeTable()) {
        // The 6 cells are two blanks, the code and three blanks, which lines up for codes of one
        // digit.
        const QStringList text = terminal::wrap(e.meaning, width <= 0 ? 0 : std::max(leastForText / 2, width - 6));
        for (qsizetype i = 0; i < text.size(); ++i)
            lines.append((i == 0 ? QStringLiteral("  %1   ").arg(e.code) : QString(6, u' ')) + text[i]);
    }
    lines.append(QString());
    for (const QString &t : terminal::wrap(QStringLiteral("Qt 自己的选项（例如 -platform offscreen）也可以给。man quarn 有详细说明。"),
                                           width))
        lines.append(t);
    return lines.join(u'\n') + u'\n';
}

} // namespace quarn::cli
