// A throwaway PostgreSQL cluster of one test (made by .ci/pgserver.sh), so that stopping,
// restarting or reconfiguring it disturbs no other test. Needs root (the server runs as user
// postgres) and the server binaries; start() says why not otherwise. Removed with the object.
#pragma once

#include <QString>
#include <QStringList>

class PrivatePgServer
{
public:
    PrivatePgServer() = default;
    ~PrivatePgServer();
    PrivatePgServer(const PrivatePgServer &) = delete;
    PrivatePgServer &operator=(const PrivatePgServer &) = delete;

    // Empty when the server runs; otherwise why it could not be started. `settings`: extra
    // lines for postgresql.conf; `hba`: for pg_hba.conf (who may log in from where).
    QString start(const QStringList &settings = {}, const QStringList &hba = {});

    // A streaming standby of `primary` (pg_basebackup -R), on a port of its own, started. Empty
    // when it runs; otherwise why not. The roles and the password are the primary's.
    QString startStandbyOf(const PrivatePgServer &primary);
    // The standby becomes a primary (pg_ctl promote), waiting until it accepts writes.
    void promote();

    // TLS with the certificate and key in `certificateDir` (made by testcerts.sh), and every
    // connection over TCP required to use it (pg_hba.conf: hostssl only). Restarts the server.
    QString requireTls(const QString &certificateDir);

    // The postmaster and all its backends stopped with SIGSTOP, as a frozen machine stands: the
    // kernel still accepts connections and data, nobody answers. thaw() lets them go on; the
    // destructor thaws too.
    void freeze();
    void thaw();

    // Stopped at once, as a crash or a pulled cable would end it; and started again.
    void stopImmediately();
    void startAgain();
    // Stopped as an administrator stops it: the sessions are told and ended. restart(): that,
    // then startAgain().
    void stopFast();
    void restart();

    const QString &url() const { return m_url; } // on 127.0.0.1
    const QString &password() const { return m_password; }
    const QString &port() const { return m_port; }

    const QString &directory() const { return m_dir; }

    // A site's CA, a server certificate for "localhost" it signed and another CA, made into
    // `dir` by testcerts.sh (see there). Empty when made; otherwise why not.
    static QString makeTestCertificates(const QString &dir);

private:
    void pgCtl(QStringList args);
    QString appendTo(const QString &file, const QStringList &lines) const;

    QString m_dir, m_url, m_password, m_port;
    QList<qint64> m_frozen;
};
