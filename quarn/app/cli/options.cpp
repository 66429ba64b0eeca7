// Reads the command line against the option table: one task, the options that go with it, and a
// Chinese line for the first thing wrong, found in a fixed order.
#include "quarn/app/cli/options.h"

#include "quarn/app/cli/optiontable.h"

#include "platform/datetime.h"

#include <QHash>
#include <QSysInfo>

namespace quarn {

namespace {

using cli::OptionRow;

// Turns the arguments into a CommandLine or one message, in stages that each rely on those before.
// readOptions() checks the form of every argument and collects Given records; parseOptions() then
// answers help and version, picks the task, refuses repeated values and refuses options that do
// not fit the task; takeValues() converts the values last. The first fault ends the work, and
// `run` may be partly filled by then, so a caller has to look at `error` first.
struct Given
{
    const OptionRow *option;
    QString written; // as typed, for messages: "--sweep"
    // Empty for an option that takes no value and set for one that does, possibly to an empty
    // string, as after "--user=".
    std::optional<QString> value;
};

QString dashed(const OptionRow &o) { return QStringLiteral("--") + o.name; }

// "--locks 或 --journal"
QString taskList(const QList<Task> &tasks)
{
    QStringList names;
    for (const Task t : tasks)
        names.append(t == Task::Window ? QStringLiteral("打开窗口") : cli::taskOption(t));
    // Also keeps names.back() below from being called on an empty list. Three names A, B and C
    // come out as "A、B 或 C".
    if (names.size() <= 1)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral("、")) + QStringLiteral(" 或 ") + names.back();
}

// The options as given, or the first fault of their form.
std::optional<QString> readOptions(const QStringList &arguments, QList<Given> *given)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--") || !a.startsWith(u'-') || a == QLatin1String("-"))
            return QStringLiteral("无法识别的参数 %1：quarn 只接受选项").arg(a);
        QString name = a;
        std::optional<QString> value;
        // Splits at the first "=" only, so a value may contain more of them: "--database=a=b"
        // yields the value "a=b".
        if (const qsizetype eq = a.indexOf(u'='); eq > 0) {
            name = a.left(eq);
            value = a.mid(eq + 1);
        }
        // A row found here can still be refused: "--x", two dashes and a single letter, is three
        // characters long and counts as unknown.
        const OptionRow *option = cli::findOption(name);
        // One dash takes a one-letter name or a whole word (Qt's -platform, -style).
        if (!option || (name.startsWith(QLatin1String("--")) && name.size() == 3))
            return QStringLiteral("未知选项 %1").arg(name);
        if (option->valueName.isEmpty() && value)
            return QStringLiteral("选项 %1 不带取值：写作 %1，不要写 %2").arg(dashed(*option), a);
        if (!option->valueName.isEmpty() && !value) {
            // "--user --sweep" lacks the identifier; it does not log on as "--sweep".
            if (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QLatin1String("--")))
                return QStringLiteral("选项 %1 缺少取值：写作 %1 %2").arg(dashed(*option), option->valueName);
            // Steps over the value so that the loop does not read it as an option. A single
            // leading dash is accepted: "--project -5" takes "-5", which takeValues() then refuses
            // as negative. A value that starts with two dashes has to be written with "=".
            value = arguments[++i];
        }
        // Stores the long name even when the short one was typed, so later messages name the
        // option in one way.
        given->append({option, dashed(*option), value});
    }
    return std::nullopt;
}

// Matches the exact lower-case words; what the user calls "garbage" is the Dead state. An empty
// result lets takeValues() word the error.
std::optional<liveness::LockState> stateNamed(const QString &name)
{
    if (name == QLatin1String("live"))
        return liveness::LockState::Live;
    if (name == QLatin1String("garbage"))
        return liveness::LockState::Dead;
    if (name == QLatin1String("unknown"))
        return liveness::LockState::Unknown;
    return std::nullopt;
}

std::optional<ListingFormat> formatNamed(const QString &name)
{
    if (name == QLatin1String("table"))
        return ListingFormat::Table;
    if (name == QLatin1String("tsv"))
        return ListingFormat::Tsv;
    if (name == QLatin1String("json"))
        return ListingFormat::Json;
    return std::nullopt;
}

// The values into `run`, or the first that is wrong.
std::optional<QString> takeValues(const QHash<QString, QString> &values, const QList<Given> &given, CommandLine &run)
{
    const auto has = [&](const char *name) { return values.contains(QString::fromLatin1(name)); };
    const auto value = [&](const char *name) { return values.value(QString::fromLatin1(name)); };
    HostOptions &o = run.host;
    // The environment counts only when the option is absent: "--database=" is present with an
    // empty value and still overrides it.
    o.databaseUrl = has("database") ? value("database") : qEnvironmentVariable("QUARN_DATABASE");
    o.userId = value("user");
    o.computer = has("computer") ? value("computer") : QSysInfo::machineHostName();
    o.command = value("command");
    o.screenshotFile = value("screenshot");
    o.registryFile = value("registry");
    // Goes in command-line order, so of several wrong values the leftmost is reported.
    for (const Given &g : given) {
        const QString &name = g.option->name;
        const QString v = g.value.value_or(QString());
        if (name == QLatin1String("create"))
            o.create = true;
        else if (name == QLatin1String("demo"))
            o.demo = true;
        else if (name == QLatin1String("admin"))
            run.administrator = true;
        else if (name == QLatin1String("dry-run"))
            run.dryRun = true;
        else if (name == QLatin1String("register") || name == QLatin1String("unregister"))
            run.library = v;
        else if (name == QLatin1String("add-account") || name == QLatin1String("remove-account")) {
            if (v.isEmpty())
                return QStringLiteral("%1 需要数据库角色名，例如 %1 ws_pc01").arg(g.written);
            run.role = v;
        } else if (name == QLatin1String("computer") && v.isEmpty())
            return QStringLiteral("计算机名不能为空：去掉 --computer 则用本机名");
        else if (name == QLatin1String("project")) {
            bool ok = false;
            // toInt() also clears `ok` for empty text and for numbers beyond int, such as
            // 2147483648.
            o.projectId = v.toInt(&ok);
            if (!ok || o.projectId < 0)
                return QStringLiteral("项目编号必须是非负整数，%1 不是").arg(v);
        } else if (name == QLatin1String("since")) {
            const auto at = platform::DateTime::parse(v);
            if (!at)
                return QStringLiteral("无法识别的时刻 %1：应为 yyyy-mm-dd 或 \"yyyy-mm-dd hh:mm:ss\"").arg(v);
            // Keeps the parsed moment in its display form rather than the text as typed, so a bare
            // date and a full time reach the journal query in one notation.
            run.journalSince = at->toDisplayString();
        } else if (name == QLatin1String("format")) {
            const auto f = formatNamed(v);
            if (!f)
                return QStringLiteral("无法识别的格式 %1：应为 table、tsv 或 json").arg(v);
            run.format = *f;
        } else if (name == QLatin1String("state")) {
            run.state = stateNamed(v);
            if (!run.state)
                return QStringLiteral("无法识别的状态 %1：应为 live、garbage 或 unknown").arg(v);
        }
    }
    // An empty --computer has already returned inside the loop, so an empty name here comes from
    // the system.
    if (o.computer.isEmpty())
        return QStringLiteral("本机没有主机名：请用 --computer NAME 给出计算机名");
    // Depends on `run.task` being set before this call; an empty --user counts as missing.
    if (run.task == Task::AddAccount && o.userId.isEmpty())
        return QStringLiteral("--add-account 需要 --user ID：该角色登录后的用户标识");
    return std::nullopt;
}

} // namespace

// Keeps the program name at index 0, which readOptions() skips.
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
    ParsedOptions result;
    QList<Given> given;
    if (auto fault = readOptions(arguments, &given)) {
        result.error = fault;
        return result;
    }
    // A question about the program is answered whatever else was asked.
    for (const Task question : {Task::Help, Task::Version})
        for (const Given &g : given)
            if (g.option->task == question) {
                // Help wins over version in either order, and nothing but the task is filled in:
                // "--sweep --help" shows help. An argument of bad form has already been refused,
                // so help does not hide it.
                result.run.task = question;
                return result;
            }

    CommandLine &run = result.run;
    // Points into `given`, which must not grow from here on. With no task option, `run.task` keeps
    // its initial value.
    const Given *taskGiven = nullptr;
    for (const Given &g : given) {
        if (!g.option->task)
            continue;
        // Repeating the same task is no conflict here; if its option takes a value, the next check
        // catches the repetition.
        if (taskGiven && g.option->task != taskGiven->option->task) {
            result.error = QStringLiteral("%1 与 %2 不能同时使用：每次运行只做一件事，请分两次运行").arg(taskGiven->written, g.written);
            return result;
        }
        if (!taskGiven) {
            taskGiven = &g;
            run.task = *g.option->task;
        }
    }
    QHash<QString, QString> values;
    for (const Given &g : given) {
        // Only options with a value are entered below, so a repeated plain switch is accepted. The
        // dereference there relies on readOptions() having supplied the value.
        if (values.contains(g.option->name)) {
            result.error = QStringLiteral("选项 %1 给了两次：请只给一次").arg(g.written);
            return result;
        }
        if (!g.option->valueName.isEmpty())
            values.insert(g.option->name, *g.value);
    }
    for (const Given &g : given) {
        if (g.option->task || g.option->goesWith.contains(run.task))
            continue;
        // The second wording names the option of the chosen task, which the window does not have,
        // so it serves only a window option given with another task. In the other cases the
        // message lists the tasks the option fits.
        if (run.task == Task::Window || !g.option->goesWith.contains(Task::Window))
            result.error = QStringLiteral("%1 只能与 %2 同用").arg(g.written, taskList(g.option->goesWith));
        else
            result.error = QStringLiteral("%1 只用于%2，不能与 %3 同用").arg(g.written, taskList(g.option->goesWith), cli::taskOption(run.task));
        return result;
    }
    result.error = takeValues(values, given, run);
    return result;
}

} // namespace quarn
