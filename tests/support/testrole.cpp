// Making and dropping the login roles of the tests on the PostgreSQL test server.
#include "testrole.h"

#include "quarn/data/accounts.h"

#include "quarn/data/errorcodes.h"

#include "platform/error.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QUrl>

#include <atomic>

using quarn::data::DataProvider;

namespace {
QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// Runs a statement naming a role (and a text): the server quotes them itself.
void runFormatted(quarn::data::SqlConnection &connection, const QString &pattern, const platform::VariantList &values)
{
    QString placeholders;
    for (qsizetype i = 0; i < values.size(); ++i)
        placeholders += QStringLiteral(", ?::text");
    const auto text = connection.executeWithValues(QStringLiteral("select format('%1'%2)").arg(pattern, placeholders), values);
    connection.executeWithValues(text.rows->field(0).toText());
}
} // namespace

TestRole::TestRole(const TestDatabase &db, const QString &userId, Rights rights)
    : m_password(randomHex(18))
    , m_userId(userId)
    , m_databaseUrl(db.url())
{
    if (db.engine() != quarn::data::Engine::PostgreSql)
        platform::raise(quarn::data::errc::BadArguments, QStringLiteral("TestRole"),
                        QStringLiteral("roles exist only on PostgreSQL"));
    static std::atomic<int> counter{0};
    // Unique on the server: this process's number, this object's, and a random part for a
    // leftover of an earlier process of the same number.
    m_name = QStringLiteral("logonspy_role_%1_%2_%3").arg(QCoreApplication::applicationPid()).arg(++counter).arg(randomHex(3));
    m_server = DataProvider::open(qEnvironmentVariable("LOGONSPY_TEST_PG_URL"));
    runFormatted(*m_server->sqlConnection(), QStringLiteral("create role %I login password %L"), {m_name, m_password});
    if (rights != NoAccount)
        quarn::data::accounts::add(*db.provider()->sqlConnection(), {m_name, userId, rights == Administrator});
}

TestRole::~TestRole()
{
    try {
        auto &server = *m_server->sqlConnection();
        server.executeWithValues(
            QStringLiteral("select count(pg_terminate_backend(pid, 10000)) from pg_stat_activity where usename = ?"), {m_name});
        // The owner's grants to the role in the test database go first (a role that holds rights
        // cannot be dropped); a test that dropped the database already has none to take back.
        try {
            const auto database = DataProvider::open(m_databaseUrl);
            for (const char *kind : {"tables", "sequences", "functions"})
                runFormatted(*database->sqlConnection(),
                             QStringLiteral("revoke all on all %1 in schema public from %I").arg(QLatin1String(kind)), {m_name});
        } catch (const platform::Error &) {
        }
        runFormatted(server, QStringLiteral("drop role if exists %I"), {m_name});
    } catch (const platform::Error &e) {
        ADD_FAILURE() << "could not drop the test role " << m_name.toStdString() << ": " << e.what();
    }
}

QString TestRole::url() const
{
    QUrl url(m_databaseUrl);
    url.setUserName(m_name);
    return url.toString();
}

QProcessEnvironment TestRole::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("PGPASSWORD"), m_password);
    base.insert(QStringLiteral("PGPASSFILE"), QStringLiteral("/nonexistent/pgpass"));
    return base;
}

platform::ComPtr<DataProvider> TestRole::open() const
{
    quarn::data::OpenOptions options;
    options.connection.password = m_password;
    return DataProvider::open(url(), options);
}

TestRole::NoPasswordInTheEnvironment::NoPasswordInTheEnvironment()
    : m_password("PGPASSWORD", std::nullopt)
    , m_file("PGPASSFILE", QStringLiteral("/nonexistent/pgpass"))
{
}
