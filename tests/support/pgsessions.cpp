// Other PostgreSQL sessions for tests: holding table locks, ending sessions.
#include "pgsessions.h"

#include <QElapsedTimer>

#include <chrono>

namespace {
// Plays the part of other PostgreSQL sessions, so that a test can make the host wait on a lock or
// lose its session. Each helper opens its own provider from a URL. A typical path is PgTableLock
// blocking a host session whose pid pgBackendPid() read earlier, while PgSessionEnder polls for
// that wait and ends the session.
constexpr auto Text = host::IDatabaseConnection::Text;
}

PgTableLock::PgTableLock(const QString &url, const QString &table, const QString &mode)
    : m_provider(quarn::data::DataProvider::open(url))
{
    // The lock lives only as long as a transaction, so one is opened first and left open.
    m_provider->connection()->execute(QStringLiteral("begin"), Text);
    m_provider->connection()->execute(QStringLiteral("lock table %1 in %2 mode").arg(table, mode), Text);
}

PgTableLock::~PgTableLock() { release(); }

void PgTableLock::release()
{
    // A null provider marks the lock as already released, so the destructor may follow an explicit
    // release().
    if (!m_provider)
        return;
    m_provider->connection()->execute(QStringLiteral("rollback"), Text);
    m_provider.reset();
}

PgSessionEnder::PgSessionEnder(const QString &url, qint64 pid, int patienceMs)
{
    // The thread writes through `this`, so the object must outlive it; the destructor joins for
    // that reason. Read foundWaiting() after join().
    m_thread = std::thread([this, url, pid, patienceMs] {
        const auto other = quarn::data::DataProvider::open(url);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < patienceMs) {
            const auto rs = other->connection()->execute(
                QStringLiteral("select count(*) from pg_stat_activity where pid = %1 and wait_event_type = 'Lock'").arg(pid), Text);
            if (rs->field(0).toLong() == 1) {
                m_foundWaiting = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Runs when the patience has run out too; the server then waits up to 5000 ms for the
        // session to go.
        other->connection()->execute(QStringLiteral("select pg_terminate_backend(%1, 5000)").arg(pid), Text);
    });
}

PgSessionEnder::~PgSessionEnder() { join(); }

void PgSessionEnder::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

qint64 pgBackendPid(host::IDatabaseConnection &connection)
{
    return connection.execute(QStringLiteral("select pg_backend_pid()"), Text)->field(0).toLong();
}
