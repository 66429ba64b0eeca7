// A site's server as sites run it: TLS required by the server's pg_hba.conf, a certificate for
// its name signed by the site's CA, reached through every form of libpq connection string. Each
// string either connects over TLS with the host's settings where it sets none, or is refused
// with one Chinese line naming the cause.

#include "support/privatepgserver.h"
#include "support/scopedenv.h"

#include "quarn/data/dataprovider.h"
#include "quarn/data/pgsession.h"
#include "quarn/data/waitbounds.h"

#include "platform/error.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <cstring>

namespace {

namespace bounds = quarn::data::bounds;

// Fixture with one private server and one certificate directory shared by all tests of the suite.
// s_why is the gate between them: it stays empty while setup succeeds and otherwise holds the
// first reason it failed, which SetUp turns into a skip. The statics are inline, so no definition
// outside the class is needed.
class SiteServer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The three steps depend on each other: the certificates are made only once the server has
        // started, and TLS is required only once they exist. Each later step runs only while s_why
        // is empty, so a first failure is not overwritten.
        s_server = new PrivatePgServer;
        s_certificates = new QTemporaryDir;
        s_why = s_server->start();
        if (s_why.isEmpty())
            s_why = PrivatePgServer::makeTestCertificates(s_certificates->path());
        if (s_why.isEmpty())
            s_why = s_server->requireTls(s_certificates->path());
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_certificates;
    }
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test meets a server that
        // failed to start or does not yet require TLS.
        if (!s_why.isEmpty())
            GTEST_SKIP() << s_why.toStdString();
    }

    static QString certificate(const char *name) { return s_certificates->filePath(QString::fromLatin1(name)); }
    // %P: the server's port, %C: the site's CA, %O: the other CA.
    static QString expand(QString text)
    {
        // text is taken by value because replace works in place. A longer name can be built around
        // a mark: %C.none becomes the CA's path with .none appended, a file that does not exist.
        return text.replace(QStringLiteral("%P"), s_server->port())
            .replace(QStringLiteral("%C"), certificate("ca.crt"))
            .replace(QStringLiteral("%O"), certificate("other-ca.crt"));
    }
    static QString value(quarn::data::DataProvider &provider, const QString &sql)
    {
        // sql must yield at least one row, since the first field is read without asking for the
        // end of the rows.
        const auto rows = provider.sqlConnection()->executeWithValues(sql).rows;
        return rows->field(0).toText();
    }

    // What libpq connected with.
    static QByteArray setting(quarn::data::DataProvider &provider, const char *key)
    {
        // The cast gives null for a session of another engine. The text returned then differs from
        // every expected setting, so the comparison fails with a readable value.
        const auto *session = dynamic_cast<quarn::data::PgSession *>(&provider.sqlConnection()->session());
        if (!session)
            return "(no PostgreSQL session)";
        QByteArray found;
        // PQconninfo allocates the array, which ends at a null keyword. The value is copied into
        // found before PQconninfoFree releases it. A setting without a value leaves found empty.
        PQconninfoOption *options = PQconninfo(session->handle());
        for (const PQconninfoOption *o = options; o && o->keyword; ++o)
            if (std::strcmp(o->keyword, key) == 0 && o->val)
                found = o->val;
        PQconninfoFree(options);
        return found;
    }

    static inline PrivatePgServer *s_server = nullptr;
    static inline QTemporaryDir *s_certificates = nullptr;
    static inline QString s_why;
};

TEST_F(SiteServer, EachFormOfConnectionStringConnectsOverTlsOrNamesWhyNot)
{
    // No connection string below carries a password, so libpq takes it from PGPASSWORD.
    const ScopedEnv password("PGPASSWORD", s_server->password());
    // A service file of the site's: what service=NAME stands for.
    QTemporaryDir home;
    QFile services(home.filePath(QStringLiteral("pg_service.conf")));
    ASSERT_TRUE(services.open(QIODevice::WriteOnly));
    services.write(expand(QStringLiteral("[quarnsite]\nhost=localhost\nport=%P\ndbname=logonspy\nuser=logonspy\n"
                                         "sslmode=verify-full\nsslrootcert=%C\n"))
                       .toUtf8());
    // Closing writes out what is still buffered; libpq opens the file by name later and must find
    // it whole.
    services.close();
    const ScopedEnv serviceFile("PGSERVICEFILE", services.fileName());

    struct Case
    {
        const char *name;
        QString text;
        QString applicationName; // empty: refused
        QString cause;           // what the refusal names
        // Used by each case that leaves this member out. Only the URI with connect_timeout=4 gives
        // its own.
        QByteArray connectTimeout = QByteArray::number(bounds::ConnectSeconds);
    };
    const QString notFromTheCa = QStringLiteral("服务器的证书不是由所信任的 CA 签发的");
    // A case has either an application name, and must connect, or a cause, and must be refused.
    // The name quarn is expected where the string sets none, site where the URI does.
    const Case cases[] = {
        {"key/value form", QStringLiteral("host=localhost port=%P dbname=logonspy user=logonspy sslmode=verify-full sslrootcert=%C"),
         QStringLiteral("quarn"), {}},
        {"URI with its own application name",
         QStringLiteral("postgresql://logonspy@localhost:%P/logonspy?sslmode=verify-full&sslrootcert=%C&application_name=site"
                        "&connect_timeout=4"),
         QStringLiteral("site"), {}, "4"},
        {"service file", QStringLiteral("service=quarnsite"), QStringLiteral("quarn"), {}},
        {"the service with the other CA", QStringLiteral("service=quarnsite sslrootcert=%O"), {}, notFromTheCa},
        {"another CA", QStringLiteral("postgresql://logonspy@localhost:%P/logonspy?sslmode=verify-full&sslrootcert=%O"), {},
         notFromTheCa},
        {"a name the certificate does not carry",
         QStringLiteral("postgresql://logonspy@127.0.0.1:%P/logonspy?sslmode=verify-full&sslrootcert=%C"), {},
         QStringLiteral("服务器证书上的名字与连接串中的主机名不符")},
        {"no TLS", QStringLiteral("host=localhost port=%P dbname=logonspy user=logonspy sslmode=disable"), {},
         QStringLiteral("服务器只接受加密连接")},
        {"no CA file", QStringLiteral("host=localhost port=%P dbname=logonspy user=logonspy sslmode=verify-full sslrootcert=%C.none"),
         {}, QStringLiteral("找不到 CA 证书文件")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = expand(c.text);
        try {
            const auto provider = quarn::data::DataProvider::open(text);
            // Stops the whole test when a string that should be refused connects, because the
            // checks below hold only for accepted ones.
            ASSERT_FALSE(c.applicationName.isEmpty()) << "connected";
            // pg_stat_ssl has a row per server process; the filter picks the one serving this
            // connection, so the server itself confirms the encryption.
            EXPECT_EQ(value(*provider, QStringLiteral("select ssl::text from pg_stat_ssl where pid = pg_backend_pid()")),
                      QStringLiteral("true"));
            EXPECT_EQ(value(*provider, QStringLiteral("show application_name")), c.applicationName);
            // The host's own bounds where the string sets none, the string's where it does.
            EXPECT_EQ(setting(*provider, "tcp_user_timeout"), QByteArray::number(bounds::TcpUserTimeoutMs));
            EXPECT_EQ(setting(*provider, "keepalives_idle"), QByteArray::number(bounds::KeepaliveIdleSeconds));
            EXPECT_EQ(setting(*provider, "connect_timeout"), c.connectTimeout);
            EXPECT_EQ(provider->displayUrl(), text);
        } catch (const platform::Error &e) {
            // An error from the queries above lands here too. For a case meant to connect, this
            // assertion then reports it.
            ASSERT_TRUE(c.applicationName.isEmpty()) << e.what();
            // Only the first line has to name the cause; the description may go on after it.
            const QString first = e.description().section(u'\n', 0, 0);
            EXPECT_TRUE(first.startsWith(QStringLiteral("无法打开数据库："))) << e.what();
            EXPECT_TRUE(first.contains(c.cause)) << e.what();
            // The whole of what() is searched here, not just the first line, so the password may
            // not show up further down either.
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(s_server->password())) << e.what();
        }
    }
}

} // namespace
