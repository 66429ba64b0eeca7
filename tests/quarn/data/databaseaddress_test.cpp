#include "quarn/data/databaseaddress.h"

#include "platform/error.h"

#include <QDir>

#include <gtest/gtest.h>

using quarn::data::DatabaseAddress;
using quarn::data::Engine;

TEST(DatabaseAddress, SqlitePathIsMadeAbsolute)
{
    EXPECT_EQ(DatabaseAddress::parse(QStringLiteral("sqlite:/var/lib/host.db")).path, QStringLiteral("/var/lib/host.db"));
    const auto relative = DatabaseAddress::parse(QStringLiteral("sqlite:data/host.db"));
    EXPECT_EQ(relative.engine, Engine::Sqlite);
    EXPECT_EQ(relative.path, QDir::current().absoluteFilePath(QStringLiteral("data/host.db")));
    EXPECT_EQ(relative.displayUrl(), QStringLiteral("sqlite:") + relative.path);
}

TEST(DatabaseAddress, PostgresUrlGivesItsParts)
{
    const auto a = DatabaseAddress::parse(QStringLiteral("postgresql://logonspy@127.0.0.1:5544/hostdb"));
    EXPECT_EQ(a.engine, Engine::PostgreSql);
    EXPECT_EQ(a.user, QStringLiteral("logonspy"));
    EXPECT_EQ(a.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(a.port, 5544);
    EXPECT_EQ(a.databaseName, QStringLiteral("hostdb"));
    EXPECT_EQ(a.displayUrl(), QStringLiteral("postgresql://logonspy@127.0.0.1:5544/hostdb"));
    EXPECT_EQ(DatabaseAddress::parse(QStringLiteral("postgresql://u@db.local/x")).port, 5432);
}

TEST(DatabaseAddress, RefusesWrongFormsWithoutRepeatingAPassword)
{
    struct Case
    {
        const char *name;
        QString url;
        const char *says;
    };
    const Case cases[] = {
        {"unknown scheme", QStringLiteral("mysql://u@h/db"), "unknown kind"},
        {"sqlite without path", QStringLiteral("sqlite:"), "names no file"},
        {"password in url", QStringLiteral("postgresql://u:Secret123@h:5432/db"), "password"},
        {"no user", QStringLiteral("postgresql://h:5432/db"), "user and a host"},
        {"no database", QStringLiteral("postgresql://u@h:5432/"), "one database"},
        {"options", QStringLiteral("postgresql://u@h:5432/db?sslmode=disable"), "options"},
    };
    for (const Case &c : cases) {
        try {
            DatabaseAddress::parse(c.url);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const platform::Error &e) {
            EXPECT_TRUE(e.description().contains(QLatin1String(c.says))) << c.name << ": " << e.what();
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QLatin1String("Secret123"))) << c.name;
        }
    }
}
