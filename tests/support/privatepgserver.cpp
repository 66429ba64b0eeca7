// Starting, restarting and removing a PostgreSQL cluster of one test's own.
#include "privatepgserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <csignal>

#include <unistd.h>

namespace {
// Runs a PostgreSQL cluster in a temporary folder by calling two shell scripts, pg_ctl and
// pg_basebackup, the server tools through runuser as user postgres. start() or startStandbyOf()
// must succeed first, since they fill the folder, port, password and URL that the other methods
// build on. Stops and restarts go through pgCtl(), which keeps the same data folder and port, so
// url() stays valid across them. freeze() and thaw() work beside this with signals, sharing the
// list of stopped processes. The destructor thaws and then has the script stop the cluster.
const QString kPgBin = QStringLiteral("/usr/lib/postgresql/15/bin");
}

QString PrivatePgServer::start(const QStringList &settings, const QStringList &hba)
{
    if (::geteuid() != 0)
        return QStringLiteral("starting a private PostgreSQL cluster needs root (runuser -u postgres)");
    if (!QFile::exists(kPgBin + QStringLiteral("/pg_ctl")))
        return QStringLiteral("no PostgreSQL server binaries in ") + kPgBin;
    static int serial = 0;
    // Process id and serial keep folders apart between parallel test processes and within one, as
    // in logonspy-private-4711-1 and then logonspy-private-4711-2.
    m_dir = QDir::tempPath() + QStringLiteral("/logonspy-private-%1-%2").arg(::getpid()).arg(++serial);
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGSERVER_DURABLE"), QStringLiteral("1")); // what was committed must survive a stop
    script.setProcessEnvironment(env);
    script.start(QStringLiteral("bash"), {QStringLiteral(LOGONSPY_PGSERVER_SCRIPT), QStringLiteral("start"), m_dir});
    if (!script.waitForFinished(120000) || script.exitCode() != 0)
        return QStringLiteral("the private server did not start: ") + QString::fromLocal8Bit(script.readAllStandardError());
    const QString exports = QString::fromLocal8Bit(script.readAllStandardOutput());
    // The script prints its results as shell assignments. A URL ending in ":5433/logonspy" gives
    // port 5433 from the digits between the colon and the slash. A pattern that does not match
    // captures an empty string, which the check below turns into an error.
    m_url = QRegularExpression(QStringLiteral("LOGONSPY_TEST_PG_URL='([^']*)'")).match(exports).captured(1);
    m_password = QRegularExpression(QStringLiteral("PGPASSWORD='?([^'\\n]*)'?")).match(exports).captured(1);
    m_port = QRegularExpression(QStringLiteral(":(\\d+)/")).match(m_url).captured(1);
    if (m_url.isEmpty() || m_password.isEmpty() || m_port.isEmpty())
        return QStringLiteral("the private server printed no address");
    if (!settings.isEmpty() || !hba.isEmpty()) {
        // Where an entry is repeated in postgresql.conf the last one wins, so appended settings
        // override. In pg_hba.conf the first matching line decides, so appended lines count only
        // for connections that no earlier line matches. An empty list adds just a blank line.
        for (const auto &[file, lines] : {std::pair{QStringLiteral("postgresql.conf"), settings}, std::pair{QStringLiteral("pg_hba.conf"), hba}})
            if (const QString why = appendTo(file, lines); !why.isEmpty())
                return why;
        // An immediate stop skips the shutdown checkpoint, so the next start goes through crash
        // recovery before the new settings are in use.
        stopImmediately();
        startAgain();
    }
    return {};
}

QString PrivatePgServer::appendTo(const QString &file, const QStringList &lines) const
{
    QFile f(m_dir + QStringLiteral("/data/") + file);
    if (!f.open(QIODevice::Append))
        return QStringLiteral("cannot write ") + file;
    f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return {};
}

namespace {
// Gives the exit code back instead of failing the test as pgCtl() does, so that startStandbyOf()
// can try again or report why. A timeout, a crash or a runuser that cannot be started counts as
// -1.
int runAsPostgres(QStringList args)
{
    // Prepending builds the line backwards: it ends up as "-u postgres -- program ...". The "--"
    // keeps runuser from taking options such as -D as its own.
    args.prepend(QStringLiteral("--"));
    args.prepend(QStringLiteral("postgres"));
    args.prepend(QStringLiteral("-u"));
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("runuser"), args);
    if (!p.waitForFinished(120000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
} // namespace

QString PrivatePgServer::startStandbyOf(const PrivatePgServer &primary)
{
    if (::geteuid() != 0)
        return QStringLiteral("a standby needs root (runuser -u postgres)");
    static int serial = 0;
    m_dir = QDir::tempPath() + QStringLiteral("/logonspy-standby-%1-%2").arg(::getpid()).arg(++serial);
    QDir().mkpath(m_dir);
    // The test runs as root but the server tools run as postgres, which must be able to create the
    // data folder, the log and the socket in here. Only the owner gets access.
    if (QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), m_dir}) != 0
        || !QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return QStringLiteral("cannot hand %1 to user postgres").arg(m_dir);
    // Over the primary's own socket as postgres (peer authentication for replication); -R writes
    // primary_conninfo and standby.signal.
    if (runAsPostgres({kPgBin + QStringLiteral("/pg_basebackup"), QStringLiteral("-h"), primary.m_dir, QStringLiteral("-p"),
                       primary.m_port, QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-D"),
                       m_dir + QStringLiteral("/data"), QStringLiteral("-R"), QStringLiteral("-X"), QStringLiteral("stream"),
                       QStringLiteral("-c"), QStringLiteral("fast")})
        != 0)
        return QStringLiteral("pg_basebackup failed");
    // The base backup brings the primary's postgresql.conf along. The line appended last wins, so
    // the standby puts its socket in its own folder rather than the primary's.
    if (const QString why = appendTo(QStringLiteral("postgresql.conf"), {QStringLiteral("unix_socket_directories = '%1'").arg(m_dir)});
        !why.isEmpty())
        return why;
    m_password = primary.m_password;
    // A random port from 20000 to 59999 may be taken, in which case pg_ctl fails and another is
    // drawn, up to 20 times. m_port is set only on success and so ends the loop; it must be empty
    // on entry.
    for (int attempt = 0; attempt < 20 && m_port.isEmpty(); ++attempt) {
        const QString port = QString::number(20000 + int(QRandomGenerator::global()->bounded(40000)));
        if (runAsPostgres({kPgBin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_dir + QStringLiteral("/data"),
                           QStringLiteral("-l"), m_dir + QStringLiteral("/server.log"), QStringLiteral("-o"),
                           QStringLiteral("-p ") + port, QStringLiteral("-w"), QStringLiteral("start")})
            == 0)
            m_port = port;
    }
    if (m_port.isEmpty())
        return QStringLiteral("the standby did not start");
    // The colon and slash around the port keep the same digits elsewhere in the URL from being
    // replaced: ":5433/" becomes ":23456/", while user and database stay.
    m_url = QString(primary.m_url).replace(QStringLiteral(":") + primary.m_port + QStringLiteral("/"),
                                           QStringLiteral(":") + m_port + QStringLiteral("/"));
    return {};
}

void PrivatePgServer::promote()
{
    pgCtl({QStringLiteral("promote"), QStringLiteral("-w")});
}

QString PrivatePgServer::requireTls(const QString &certificateDir)
{
    for (const QString &file : {QStringLiteral("server.crt"), QStringLiteral("server.key")}) {
        const QString target = m_dir + QStringLiteral("/data/") + file;
        // QFile::copy() does not overwrite, so a file left by an earlier call has to go first.
        QFile::remove(target);
        if (!QFile::copy(certificateDir + QLatin1Char('/') + file, target))
            return QStringLiteral("cannot copy ") + file;
        // PostgreSQL refuses a private key that others can read, and a copy made by root would be
        // unreadable to the server without the change of owner below.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), target}) != 0)
            return QStringLiteral("cannot hand %1 to user postgres").arg(file);
    }
    if (const QString why = appendTo(QStringLiteral("postgresql.conf"),
                                     {QStringLiteral("ssl = on"), QStringLiteral("ssl_cert_file = 'server.crt'"),
                                      QStringLiteral("ssl_key_file = 'server.key'")});
        !why.isEmpty())
        return why;
    // The first line that matches decides: local sockets as before, TCP only with TLS.
    QFile hba(m_dir + QStringLiteral("/data/pg_hba.conf"));
    // Truncating instead of appending matters, because an older line higher up would match first
    // and could still admit TCP without TLS. The existing file keeps its owner and mode.
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("cannot write pg_hba.conf");
    // In pg_hba.conf "all" as a database does not cover replication, so replication over the
    // socket needs a line of its own.
    hba.write("local all all peer\nlocal replication all peer\n"
              "hostssl all all 127.0.0.1/32 scram-sha-256\nhostssl all all ::1/128 scram-sha-256\n");
    // Closing flushes the buffered lines to disk before the server reads them at its restart.
    hba.close();
    restart();
    return {};
}

QString PrivatePgServer::makeTestCertificates(const QString &dir)
{
    QProcess script;
    script.start(QStringLiteral("bash"), {QStringLiteral(LOGONSPY_TESTCERTS_SCRIPT), dir});
    if (!script.waitForFinished(60000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        return QStringLiteral("the test certificates were not made: ") + QString::fromLocal8Bit(script.readAllStandardError());
    return {};
}

// Finds the processes through the server's pid file and /proc. Without a readable pid file or a
// positive pid it does nothing, so no signal goes to a wrong target: kill() treats zero and
// negative pids as process groups.
void PrivatePgServer::freeze()
{
    QFile pidFile(m_dir + QStringLiteral("/data/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    const qint64 postmaster = pidFile.readLine().trimmed().toLongLong();
    if (postmaster <= 0)
        return;
    // The postmaster first, so that it starts no backend the scan below would miss.
    ::kill(pid_t(postmaster), SIGSTOP);
    m_frozen.append(postmaster);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open; it is then simply passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, the last ")" ends it.
        const QByteArray line = stat.readAll();
        // Skips the bracket and the space after it. "812 (a b) S 790 ..." leaves "S 790 ...", so
        // fields[0] is the state and fields[1] the parent's pid, 790.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == postmaster) {
            ::kill(pid_t(pid), SIGSTOP);
            m_frozen.append(pid);
        }
    }
}

void PrivatePgServer::thaw()
{
    // Clearing the list afterwards makes a second thaw() harmless, and the destructor relies on
    // that.
    for (qint64 pid : std::as_const(m_frozen))
        ::kill(pid_t(pid), SIGCONT);
    m_frozen.clear();
}

PrivatePgServer::~PrivatePgServer()
{
    // A process stopped by SIGSTOP does not act on an ordinary shutdown request, so it has to run
    // again before the script can stop it.
    thaw();
    if (!m_dir.isEmpty())
        QProcess::execute(QStringLiteral("bash"), {QStringLiteral(LOGONSPY_PGSERVER_SCRIPT), QStringLiteral("stop"), m_dir});
}

void PrivatePgServer::stopImmediately()
{
    pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w")});
}

// Fast mode rolls back open transactions, disconnects the clients and writes a shutdown
// checkpoint, so the next start needs no recovery.
void PrivatePgServer::stopFast()
{
    pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w")});
}

void PrivatePgServer::restart()
{
    stopFast();
    startAgain();
}

void PrivatePgServer::startAgain()
{
    // The port is given on the command line, where it overrides postgresql.conf; -w returns once
    // the server accepts connections or the wait fails.
    pgCtl({QStringLiteral("-l"), m_dir + QStringLiteral("/server.log"), QStringLiteral("-o"), QStringLiteral("-p ") + m_port,
           QStringLiteral("-w"), QStringLiteral("start")});
}

void PrivatePgServer::pgCtl(QStringList args)
{
    args.prepend(m_dir + QStringLiteral("/data"));
    args.prepend(QStringLiteral("-D"));
    args.prepend(kPgBin + QStringLiteral("/pg_ctl"));
    args.prepend(QStringLiteral("--"));
    args.prepend(QStringLiteral("postgres"));
    args.prepend(QStringLiteral("-u"));
    // ASSERT_EQ records a fatal failure but returns only from this function, so the calling method
    // carries on.
    ASSERT_EQ(QProcess::execute(QStringLiteral("runuser"), args), 0) << args.join(' ').toStdString();
}
