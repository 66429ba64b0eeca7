// Other sessions on a PostgreSQL test database, for tests of what the host does when the server
// makes it wait or ends its session.
#pragma once

#include "quarn/data/dataprovider.h"

#include <QString>

#include <thread>

// Holds a lock on `table` in a transaction of its own (lock table ... in `mode` mode) until
// release() or the end of the object.
class PgTableLock
{
public:
    PgTableLock(const QString &url, const QString &table, const QString &mode = QStringLiteral("access exclusive"));
    ~PgTableLock();
    PgTableLock(const PgTableLock &) = delete;
    PgTableLock &operator=(const PgTableLock &) = delete;
    void release();

private:
    platform::ComPtr<quarn::data::DataProvider> m_provider;
};

// In a thread of its own, on a connection of its own: waits until session `pid` waits for a lock
// (at most `patienceMs`), then ends it with pg_terminate_backend and waits until it is gone.
// join() (or the end of the object) waits for the thread; ended() tells whether it found the
// session waiting.
class PgSessionEnder
{
public:
    PgSessionEnder(const QString &url, qint64 pid, int patienceMs = 4000);
    ~PgSessionEnder();
    PgSessionEnder(const PgSessionEnder &) = delete;
    PgSessionEnder &operator=(const PgSessionEnder &) = delete;
    void join();
    bool foundWaiting() const { return m_foundWaiting; }

private:
    std::thread m_thread;
    bool m_foundWaiting = false;
};

// The backend pid of `connection`'s current session.
qint64 pgBackendPid(host::IDatabaseConnection &connection);
