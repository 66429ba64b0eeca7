// Where a PostgreSQL password comes from, and that none of it ever shows in an error text.
#include "quarn/data/dataprovider.h"
#include "quarn/data/errorcodes.h"
#include "quarn/data/secretmask.h"

#include "support/scopedenv.h"
#include "support/testdb.h"

#include "platform/error.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using quarn::data::DataProvider;
using quarn::data::Engine;
namespace errc = quarn::data::errc;

namespace {
constexpr auto Text = host::IDatabaseConnection::Text;
// Distinctive enough that finding it in an error text can't be chance; it must differ from the
// test server's real password.
const QString WrongPassword = QStringLiteral("Wr0ngPassw0rd-XYZ");

// Turns the outcome of an open into a value the tests can inspect. A provider that opens is
// dropped at once, and only platform::Error is caught.
platform::Error openError(const QString &url, const quarn::data::OpenOptions &options)
{
    try {
        DataProvider::open(url, options);
    } catch (const platform::Error &e) {
        return e;
    }
    // Number 0 stands for success, so a test expecting a refusal has to check for it.
    return platform::Error(0, {}, QStringLiteral("(opened)"));
}

struct MaskCase
{
    // Becomes part of the gtest name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    QString secret;
    QString text;
    QString expected;
};

// gtest finds this through the parameter's namespace and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const MaskCase &c, std::ostream *os) { *os << c.name; }

class MaskSecretTest : public ::testing::TestWithParam<MaskCase>
{
};

TEST_P(MaskSecretTest, TypedInSecretIsMaskedInLaterTexts)
{
    // withoutSecrets gets only the text, so the secret must be registered first. Nothing here
    // takes it back: keep one case's secret out of another case's text.
    quarn::data::maskSecret(GetParam().secret);
    // The mask has a fixed length: the nine characters of "s3cret-Pw" and the six of "Kx9!qZ" both
    // become three asterisks.
    EXPECT_EQ(quarn::data::withoutSecrets(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MaskSecretTest,
    ::testing::Values(
        MaskCase{"Everywhere", QStringLiteral("s3cret-Pw"), QStringLiteral("s3cret-Pw and again s3cret-Pw"), QStringLiteral("*** and again ***")},
        MaskCase{"InsideAWord", QStringLiteral("Kx9!qZ"), QStringLiteral("fooKx9!qZbar"), QStringLiteral("foo***bar")},
        MaskCase{"ChineseSecret", QStringLiteral("审计密码一号"), QStringLiteral("密码 审计密码一号 无效"), QStringLiteral("密码 *** 无效")},
        // Three characters would mask ordinary words of the server's messages.
        MaskCase{"TooShortToMask", QStringLiteral("the"), QStringLiteral("the server"), QStringLiteral("the server")}),
    [](const auto &info) { return std::string(info.param.name); });

// The server's role has a password; libpq's own sources are emptied for each case, so that only
// what the case gives can reach the server.
class PasswordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = TestDatabase::unavailableReason(Engine::PostgreSql); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        db = std::make_unique<TestDatabase>(Engine::PostgreSql);
        // Read before a test body replaces PGPASSWORD with its own value.
        rightPassword = qEnvironmentVariable("PGPASSWORD");
        // An empty password would also spoil the leak checks, since every QString contains the
        // empty string.
        ASSERT_FALSE(rightPassword.isEmpty()) << "the test server's password comes in PGPASSWORD";
        // Nothing creates this file in the fresh folder, so a developer's own password file can't
        // supply the password.
        noPasswordFile.emplace("PGPASSFILE", folder.filePath(QStringLiteral("no-pgpass")));
    }

    std::unique_ptr<TestDatabase> db;
    QString rightPassword;
    QTemporaryDir folder;
    // Declared after folder, so it is destroyed before the directory its path points into.
    std::optional<ScopedEnv> noPasswordFile;
};

TEST_F(PasswordTest, NoPasswordAnywhereIsAPasswordRequest)
{
    const ScopedEnv noEnvironment("PGPASSWORD", std::nullopt);
    const platform::Error e = openError(db->url(), {});
    EXPECT_EQ(e.number(), errc::PasswordRequired) << e.what();
    EXPECT_EQ(e.description(), QStringLiteral("password required (set PGPASSWORD or ~/.pgpass)"));
}

TEST_F(PasswordTest, TypedInPasswordOpensAndIsKeptForTheReconnect)
{
    const ScopedEnv noEnvironment("PGPASSWORD", std::nullopt);
    quarn::data::OpenOptions options;
    options.connection.password = rightPassword;
    // The typed-in password is the only source here, so a later reconnect succeeds only if it was
    // kept.
    const auto provider = DataProvider::open(db->url(), options);
    const auto connection = provider->connection();
    const auto pid = connection->execute(QStringLiteral("select pg_backend_pid()"), Text)->field(0).toText();

    // Gone before the next statement: that one reconnects first, with the password.
    db->exec(QStringLiteral("select pg_terminate_backend(%1, 5000)").arg(pid));
    // Runs on the same connection object; a different backend pid proves that a new server session
    // answered.
    const auto rs = connection->execute(QStringLiteral("select pg_backend_pid()"), Text);
    EXPECT_NE(rs->field(0).toText(), pid);
}

// Cases are built before SetUp reads the real password, so they name the choice and the test body
// fills in the value.
enum class InEnvironment { Nothing, RightPassword, WrongPassword };

struct WrongCase
{
    const char *name;
    InEnvironment environment;
    QString typedIn;
};

void PrintTo(const WrongCase &c, std::ostream *os) { *os << c.name; }

// PasswordTest already derives from ::testing::Test; TestWithParam would bring in a second copy of
// that base.
class WrongPasswordTest : public PasswordTest, public ::testing::WithParamInterface<WrongCase>
{
};

TEST_P(WrongPasswordTest, IsRefusedAndNeverRepeated)
{
    // Stays empty for Nothing, which leaves the typed-in password as the only one.
    std::optional<QString> environment;
    if (GetParam().environment == InEnvironment::RightPassword)
        environment = rightPassword;
    else if (GetParam().environment == InEnvironment::WrongPassword)
        environment = WrongPassword;
    const ScopedEnv password("PGPASSWORD", environment);
    quarn::data::OpenOptions options;
    options.connection.password = GetParam().typedIn;
    const platform::Error e = openError(db->url(), options);
    // A wrong password is no missing one: the user must hear that the server refused it.
    EXPECT_NE(e.number(), errc::PasswordRequired);
    // If the right password in the environment won over the wrong typed-in one, openError would
    // return 0 and fail here.
    EXPECT_NE(e.number(), 0) << "opened";
    EXPECT_TRUE(e.description().contains(QStringLiteral("password authentication failed"))) << e.what();
    EXPECT_FALSE(e.description().contains(WrongPassword)) << e.what();
    EXPECT_FALSE(e.source().contains(WrongPassword)) << e.what();
    EXPECT_FALSE(e.description().contains(rightPassword)) << e.what();
}

INSTANTIATE_TEST_SUITE_P(Cases, WrongPasswordTest,
    ::testing::Values(WrongCase{"InTheEnvironment", InEnvironment::WrongPassword, QString()},
                      WrongCase{"TypedIn", InEnvironment::Nothing, WrongPassword},
                      // What the user typed wins over the environment.
                      WrongCase{"TypedInOverARightEnvironment", InEnvironment::RightPassword, WrongPassword}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
