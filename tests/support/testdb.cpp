// Making and removing the test databases on either engine.
#include "testdb.h"

#include "quarn/data/errorcodes.h"
#include "quarn/data/schema.h"

#include "platform/error.h"

#include <QCoreApplication>
#include <QUrl>

#include <atomic>

using platform::Variant;
using quarn::data::DataProvider;
using quarn::data::Engine;

namespace {
// Creates a database per test, through a temporary file for SQLite or an administrative connection
// to the server for PostgreSQL, and removes it again with the object. The constructor settles the
// URL and opens one provider with the create option; exec(), rows() and dropLogonInfoRules() all
// run on that provider. An empty m_pgDatabase tells the destructor that there is nothing to drop
// on a server.
QString pgServerUrl()
{
    return qEnvironmentVariable("LOGONSPY_TEST_PG_URL");
}

// Fixes one text form per type so that expected rows can be written as literals: the bytes 0x01
// 0xAB read "01ab". Null becomes a null QString, which compares equal to an empty one; isNull()
// tells them apart.
QString textOf(const Variant &value)
{
    switch (value.type()) {
    case Variant::Type::Null: return QString();
    case Variant::Type::DateTime: return value.dateTime().toDisplayString();
    case Variant::Type::Binary: return QString::fromLatin1(value.binary().toHex());
    default: return value.toText();
    }
}

void run(DataProvider &provider, const QString &sql)
{
    provider.connection()->execute(sql, host::IDatabaseConnection::Text);
}
} // namespace

std::vector<Engine> TestDatabase::engines()
{
    return {Engine::Sqlite, Engine::PostgreSql};
}

QString TestDatabase::unavailableReason(Engine engine)
{
    if (engine == Engine::PostgreSql && pgServerUrl().isEmpty())
        return QStringLiteral("LOGONSPY_TEST_PG_URL is not set, so there is no PostgreSQL server to test on "
                              "(.ci/pgserver.sh start DIR starts one and prints the variables to export)");
    return QString();
}

std::string TestDatabase::paramName(const ::testing::TestParamInfo<Engine> &info)
{
    return quarn::data::engineName(info.param).toStdString();
}

TestDatabase::TestDatabase(Engine engine)
    : m_engine(engine)
{
    quarn::data::OpenOptions create;
    create.create = true;
    if (engine == Engine::Sqlite) {
        m_folder = std::make_unique<QTemporaryDir>();
        if (!m_folder->isValid())
            platform::raise(quarn::data::errc::DatabaseError, QStringLiteral("TestDatabase"),
                            QStringLiteral("no temporary folder: %1").arg(m_folder->errorString()));
        m_url = QStringLiteral("sqlite:") + m_folder->filePath(QStringLiteral("host.db"));
        m_provider = DataProvider::open(m_url, create);
        return;
    }

    // The process id separates parallel test processes and the counter the databases within one,
    // for example logonspy_test_4711_1.
    static std::atomic<int> counter{0};
    m_pgDatabase = QStringLiteral("logonspy_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    const QString server = pgServerUrl();
    {
        const auto admin = DataProvider::open(server);
        // A process that died may have left a database under a reused process id. "with (force)"
        // ends sessions still connected to it, which would otherwise block the drop.
        run(*admin, QStringLiteral("drop database if exists %1 with (force)").arg(m_pgDatabase));
        run(*admin, QStringLiteral("create database %1").arg(m_pgDatabase));
    }
    QUrl url(server);
    // Only the path changes, so user, host, port and any query part of the server's URL carry
    // over.
    url.setPath(QLatin1Char('/') + m_pgDatabase);
    m_url = url.toString();
    m_provider = DataProvider::open(m_url, create);
}

TestDatabase::~TestDatabase()
{
    // Lets go of this object's own provider before the database or the temporary folder is
    // removed.
    m_provider.reset();
    if (m_pgDatabase.isEmpty())
        return;
    try {
        const auto admin = DataProvider::open(pgServerUrl());
        // An exception must not leave a destructor, so a platform::Error here is reported as a
        // test failure instead.
        run(*admin, QStringLiteral("drop database if exists %1 with (force)").arg(m_pgDatabase));
    } catch (const platform::Error &e) {
        ADD_FAILURE() << "could not drop the test database " << m_pgDatabase.toStdString() << ": " << e.what();
    }
}

void TestDatabase::exec(const QString &sql) const
{
    run(*m_provider, sql);
}

void TestDatabase::dropLogonInfoRules() const
{
    if (m_engine != Engine::PostgreSql) {
        exec(QStringLiteral("drop trigger if exists LogonInfo_journal")); // it names the removed row's columns
        return;
    }
    exec(QStringLiteral("do $$declare p record; begin "
                        "for p in select polname from pg_policy where polrelid = 'logoninfo'::regclass loop "
                        "execute format('drop policy %I on LogonInfo', p.polname); end loop; end$$"));
}

QList<QStringList> TestDatabase::rows(const QString &sql) const
{
    const auto rs = m_provider->connection()->execute(sql, host::IDatabaseConnection::Text);
    QList<QStringList> out;
    for (; !rs->eof(); rs->moveNext()) {
        QStringList row;
        for (int c = 0; c < rs->fieldCount(); ++c)
            row.append(textOf(rs->field(c)));
        out.append(row);
    }
    return out;
}
