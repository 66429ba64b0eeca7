#pragma once

#include <QString>
#include <QStringList>

// A throwaway PostgreSQL cluster of one test (made by .ci/pgserver.sh), so that stopping,
// restarting or reconfiguring it disturbs no other test. Needs root (the server runs as user
// postgres) and the server binaries; start() says why not otherwise. Removed with the object.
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

private:
    void pgCtl(QStringList args);

    QString m_dir, m_url, m_password, m_port;
};
