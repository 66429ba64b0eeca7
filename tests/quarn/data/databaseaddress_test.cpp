// Database addresses: SQLite paths, PostgreSQL strings as libpq reads them, and refusals that
// never repeat a password.
#include "quarn/data/databaseaddress.h"

#include "platform/error.h"

#include <QDir>

#include <gtest/gtest.h>

#include <map>

using quarn::data::DatabaseAddress;
using quarn::data::Engine;

// Parsing resolves a relative SQLite path against the process's current directory and leaves an
// absolute one as it is. With /srv as that directory, sqlite:data/host.db gets the path
// /srv/data/host.db and is displayed as sqlite:/srv/data/host.db, so the shown address no longer
// depends on where the host was started.
TEST(DatabaseAddress, SqlitePathIsMadeAbsolute)
{
    EXPECT_EQ(DatabaseAddress::parse(QStringLiteral("sqlite:/var/lib/host.db")).path, QStringLiteral("/var/lib/host.db"));
    const auto relative = DatabaseAddress::parse(QStringLiteral("sqlite:data/host.db"));
    EXPECT_EQ(relative.engine, Engine::Sqlite);
    EXPECT_EQ(relative.path, QDir::current().absoluteFilePath(QStringLiteral("data/host.db")));
    EXPECT_EQ(relative.displayUrl(), QStringLiteral("sqlite:") + relative.path);
}

// Every form libpq reads is split by libpq: the settings are libpq's, shown as given.
TEST(DatabaseAddress, PostgresStringsGiveTheSettingsLibpqReadsFromThem)
{
    using Settings = std::map<QByteArray, QByteArray>;
    struct Case
    {
        const char *name;
        QString text;
        Settings settings;
    };
    // Several hosts come back as parallel lists: db1:5432,db2:5433 gives host db1,db2 and port
    // 5432,5433. Quotes are removed from a value, so dbname='quarn site' is read as quarn site. A
    // service stays a single setting; parsing does not look up what it stands for.
    const Case cases[] = {
        {"plain URI", QStringLiteral("postgresql://logonspy@127.0.0.1:5544/hostdb"),
         {{"user", "logonspy"}, {"host", "127.0.0.1"}, {"port", "5544"}, {"dbname", "hostdb"}}},
        {"failover URI with TLS",
         QStringLiteral("postgresql://u@db1:5432,db2:5433/quarn?target_session_attrs=read-write&sslmode=verify-full"
                        "&sslrootcert=/etc/quarn/root.crt"),
         {{"user", "u"}, {"host", "db1,db2"}, {"port", "5432,5433"}, {"dbname", "quarn"},
          {"target_session_attrs", "read-write"}, {"sslmode", "verify-full"}, {"sslrootcert", "/etc/quarn/root.crt"}}},
        {"key/value form", QStringLiteral("host=db.example port=6000 dbname='quarn site' user=ws connect_timeout=3"),
         {{"host", "db.example"}, {"port", "6000"}, {"dbname", "quarn site"}, {"user", "ws"}, {"connect_timeout", "3"}}},
        {"service", QStringLiteral("service=quarnsite"), {{"service", "quarnsite"}}},
        {"short scheme, own application name", QStringLiteral("postgres://u@h/x?application_name=other"),
         {{"user", "u"}, {"host", "h"}, {"dbname", "x"}, {"application_name", "other"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = DatabaseAddress::parse(c.text);
        EXPECT_EQ(a.engine, Engine::PostgreSql);
        // The whole map is compared, so a setting that the string does not give, such as a default
        // filled in by libpq, fails the case as well. The order of the settings does not matter.
        EXPECT_EQ(Settings(a.settings.begin(), a.settings.end()), c.settings);
        EXPECT_EQ(a.displayUrl(), c.text);
        // Three cases give a port and two do not, so both answers of sets are covered.
        EXPECT_EQ(a.sets("port"), c.settings.count("port") == 1);
    }
}

TEST(DatabaseAddress, RefusesWrongStringsInOneChineseLineWithoutRepeatingAPassword)
{
    struct Case
    {
        const char *name;
        QString text;
        // Held as UTF-8 and decoded before the comparison, because some entries have full-width
        // brackets.
        const char *says; // what the line must name: libpq's finding, or the setting refused
    };
    // Secrets are refused by the name of their setting, in either form of string. The mysql URL
    // has no scheme that libpq knows, so it is read as key/value text and fails for want of an
    // equals sign. In the last case the open quote swallows everything after host=, the password
    // included.
    const Case cases[] = {
        {"sqlite without path", QStringLiteral("sqlite:"), "sqlite:"},
        {"password in URI", QStringLiteral("postgresql://u:Secret123@h:5432/db"), "（password）"},
        {"password in key/value form", QStringLiteral("host=h password=Secret123 dbname=db"), "（password）"},
        {"key passphrase", QStringLiteral("host=h sslpassword=Secret123"), "（sslpassword）"},
        {"unknown URI parameter", QStringLiteral("postgresql://u@h/db?sslmod=require"), "sslmod"},
        {"unknown keyword", QStringLiteral("hots=h dbname=db"), "hots"},
        {"another engine's URL", QStringLiteral("mysql://u@h/db"), "missing \"=\""},
        {"bad percent code next to a password", QStringLiteral("postgresql://u:Secret123@h/db%zz"), "percent"},
        {"unterminated quote", QStringLiteral("host='h dbname=db password=Secret123"), "unterminated"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DatabaseAddress::parse(c.text);
            // Records the failure without throwing or returning, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error &e) {
            const QString text = e.description();
            EXPECT_TRUE(text.startsWith(QStringLiteral("数据库地址"))) << e.what();
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << e.what();
            // libpq ends its own messages with a line break, which must not reach the description.
            EXPECT_FALSE(text.contains(u'\n')) << e.what();
            // what() is searched besides the description, since a log may print either of them.
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QLatin1String("Secret123"))) << e.what();
        }
    }
}
