#include "privatepgserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
const QString kPgBin = QStringLiteral("/usr/lib/postgresql/15/bin");
}

QString PrivatePgServer::start(const QStringList &settings, const QStringList &hba)
{
    if (::geteuid() != 0)
        return QStringLiteral("starting a private PostgreSQL cluster needs root (runuser -u postgres)");
    if (!QFile::exists(kPgBin + QStringLiteral("/pg_ctl")))
        return QStringLiteral("no PostgreSQL server binaries in ") + kPgBin;
    static int serial = 0;
    m_dir = QDir::tempPath() + QStringLiteral("/logonspy-private-%1-%2").arg(::getpid()).arg(++serial);
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGSERVER_DURABLE"), QStringLiteral("1")); // what was committed must survive a stop
    script.setProcessEnvironment(env);
    script.start(QStringLiteral("bash"), {QStringLiteral(LOGONSPY_PGSERVER_SCRIPT), QStringLiteral("start"), m_dir});
    if (!script.waitForFinished(120000) || script.exitCode() != 0)
        return QStringLiteral("the private server did not start: ") + QString::fromLocal8Bit(script.readAllStandardError());
    const QString exports = QString::fromLocal8Bit(script.readAllStandardOutput());
    m_url = QRegularExpression(QStringLiteral("LOGONSPY_TEST_PG_URL='([^']*)'")).match(exports).captured(1);
    m_password = QRegularExpression(QStringLiteral("PGPASSWORD='?([^'\\n]*)'?")).match(exports).captured(1);
    m_port = QRegularExpression(QStringLiteral(":(\\d+)/")).match(m_url).captured(1);
    if (m_url.isEmpty() || m_password.isEmpty() || m_port.isEmpty())
        return QStringLiteral("the private server printed no address");
    if (!settings.isEmpty() || !hba.isEmpty()) {
        for (const auto &[file, lines] : {std::pair{QStringLiteral("postgresql.conf"), settings}, std::pair{QStringLiteral("pg_hba.conf"), hba}}) {
            QFile f(m_dir + QStringLiteral("/data/") + file);
            if (!f.open(QIODevice::Append))
                return QStringLiteral("cannot write ") + file;
            f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        }
        stopImmediately();
        startAgain();
    }
    return {};
}

PrivatePgServer::~PrivatePgServer()
{
    if (!m_dir.isEmpty())
        QProcess::execute(QStringLiteral("bash"), {QStringLiteral(LOGONSPY_PGSERVER_SCRIPT), QStringLiteral("stop"), m_dir});
}

void PrivatePgServer::stopImmediately()
{
    pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w")});
}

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
    ASSERT_EQ(QProcess::execute(QStringLiteral("runuser"), args), 0) << args.join(' ').toStdString();
}
