// Reads what names this process, its boot and its machine from /proc and the system's files.
#include "quarn/app/process/processidentity.h"

#include "quarn/data/filesystemkind.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace quarn::liveness {

namespace {
QString firstLineOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readLine(256)).trimmed();
}

QString linkTarget(const char *path)
{
    char buffer[128];
    // readlink() adds no terminating null, so the string is built from the returned length.
    const ssize_t n = ::readlink(path, buffer, sizeof buffer - 1);
    return n > 0 ? QString::fromLatin1(buffer, int(n)) : QString();
}

std::optional<StatFields> statOf(const QString &statPath)
{
    QFile file(statPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseStat(file.readAll());
}
} // namespace

bool isMachineId(const QString &text)
{
    if (text.size() != 32 || text == QString(32, QLatin1Char('0')))
        return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

QString Machine::recorded() const { return machineId.isEmpty() ? fileSystemId : machineId; }

bool Machine::isThisMachine(const QString &machine) const
{
    // An empty name must be refused first: it would equal an id that is empty here, and so match a
    // row that recorded nothing.
    return !machine.isEmpty() && (machine == machineId || machine == fileSystemId);
}

Machine Machine::current(const QString &databaseFile)
{
    Machine m;
    for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const QString id = firstLineOf(QString::fromLatin1(path));
        // A malformed id counts as none, so the second path is still tried.
        if (isMachineId(id)) {
            m.machineId = id;
            break;
        }
    }
    m.bootId = firstLineOf(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    m.pidNamespace = linkTarget("/proc/self/ns/pid");
    if (!databaseFile.isEmpty())
        m.fileSystemId = data::fileSystemOf(databaseFile).id;
    return m;
}

std::optional<StatFields> parseStat(const QByteArray &statLine)
{
    // A command name may contain ")", so the last one ends it: in "7 (a) b) S 1" the state is S,
    // where the first ")" would give "b)".
    const qsizetype close = statLine.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // After "pid (comm)" come the fields from the third on.
    const QList<QByteArray> fields = statLine.mid(close + 1).simplified().split(' ');
    // Index 0 is field 3, so field 22 is index 19 and at least 20 fields must follow the name.
    constexpr int stateField = 3 - 3, startTimeField = 22 - 3;
    if (fields.size() <= startTimeField || fields[stateField].size() != 1)
        return std::nullopt;
    bool ok = false;
    const qlonglong started = fields[startTimeField].toLongLong(&ok);
    if (!ok || started < 0)
        return std::nullopt;
    return StatFields{fields[stateField][0], started};
}

ProcessProbe probeProcess(std::int64_t pid)
{
    ProcessProbe probe;
    if (pid <= 0 || pid > std::int64_t(0x7fffffff))
        return probe; // no process can have it
    // Signal 0 only tests for the process. An error other than ESRCH, such as EPERM for another
    // user's process, still counts as existing.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return probe;
    probe.exists = true;
    // If the process ends between kill() and this read, exists stays true and started stays empty.
    if (const auto stat = statOf(QStringLiteral("/proc/%1/stat").arg(pid))) {
        probe.started = stat->started;
        probe.ended = stat->state == 'Z' || stat->state == 'X';
    }
    return probe;
}

std::int64_t currentPid() { return ::getpid(); }

std::int64_t currentStartTime()
{
    const auto stat = statOf(QStringLiteral("/proc/self/stat"));
    // -1 cannot be a real start time, since parseStat() refuses negative ones.
    return stat ? stat->started : -1;
}

} // namespace quarn::liveness
