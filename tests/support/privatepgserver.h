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
    // lines for postgresql.conf.
    QString start(const QStringList &settings = {});

    // Stopped at once, as a crash or a pulled cable would end it; and started again.
    void stopImmediately();
    void startAgain();

    // Listens on `address` as well, letting the test role in from `network` (CIDR) with its
    // password; restarts the server. Returns false (with a test failure) when it could not.
    bool listenAlso(const QString &address, const QString &network);

    const QString &url() const { return m_url; } // on 127.0.0.1
    const QString &password() const { return m_password; }
    const QString &port() const { return m_port; }
    // The address of the same database on another of the server's addresses.
    QString urlOn(const QString &address) const;

private:
    void pgCtl(QStringList args);

    QString m_dir, m_url, m_password, m_port;
};
