// The administrator check, the loader and the connection's secrets under hostile input.

#include "support/modulefixture.h"

#include "platform/com/guid.h"
#include "platform/com/registry.h"
#include "platform/error.h"
#include "quarn/data/dataprovider.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <unistd.h>

namespace {
// Sends near-copies of the administrator's identifier and odd command texts through the module's
// command, and reads the host's record of windows, statements and messages to see whether anything
// opened. The loader test instead points the component registry at relative library paths and
// watches an environment variable for signs that the planted copy ran. The last test logs in to a
// real PostgreSQL server with a wrong password and searches the error text. The first two reset
// the host each round; the other two change process-wide state such as the working folder and
// PGPASSWORD, so the order of their steps matters.
const QString kRefusal = QStringLiteral("只有管理员可以使用用户登录管理器！");

struct UserCase
{
    const char *name;
    // A QString, because some cases hold a NUL, which would end a C string early.
    QString user;
};

QString admin() { return QStringLiteral("5B7F2C69-D1E7-4B25-8E3A-6C29F07B5D14"); }
// Swaps exactly one UTF-16 unit, so the result keeps the length of 36 and a length check alone
// cannot tell it apart; at must lie inside s.
QString withChar(const QString &s, qsizetype at, char16_t c)
{
    QString out = s;
    out[at] = QChar(c);
    return out;
}
} // namespace

// Identifiers that read, print or compare like the administrator's in some weaker comparison.
TEST_F(ModuleTest, NoLookAlikeOfTheAdministratorGetsIn)
{
    // QString keeps a NUL as an ordinary character, while a comparison through C strings would
    // stop there and take admin() + nul + "x" for the administrator.
    const QChar nul(u'\0');
    const UserCase cases[] = {
        {"NulAfter", admin() + nul},
        {"NulAndMoreAfter", admin() + nul + QStringLiteral("x")},
        {"NulBefore", nul + admin()},
        {"CutAtNul", admin().left(8) + nul + admin().mid(9)},
        {"CyrillicVe", withChar(admin(), 1, u'\u0412')},      // В for B
        {"FullWidthFive", withChar(admin(), 0, u'\uFF15')},   // ５
        {"NonBreakingHyphen", withChar(admin(), 8, u'\u2011')},
        {"MinusSign", withChar(admin(), 8, u'\u2212')},
        {"ZeroWidthSpaceInside", admin().left(8) + QChar(u'\u200B') + admin().mid(8)},
        {"ByteOrderMarkBefore", QChar(u'\uFEFF') + admin()},
        {"LeadingBlank", QStringLiteral(" ") + admin()},
        {"TabAfter", admin() + QStringLiteral("\t")},
        {"MixedCase", admin().left(10) + admin().mid(10).toLower()},
        {"PercentWildcard", QStringLiteral("%")},
        {"QuotedOr", QStringLiteral("' or '1'='1")},
        {"Prefix", admin().left(35)},
    };
    // The last one starts with U+017F, the long s, whose upper case is S, so a Unicode comparison
    // that ignores case can take it for SPY.
    const QStringList commands = {QStringLiteral("SPY"), QStringLiteral("spy"), QStringLiteral("\u017Fpy")};
    int tried = 0;
    for (const auto &c : cases) {
        for (const QString &commandText : commands) {
            SCOPED_TRACE(std::string(c.name) + " with " + commandText.toStdString());
            // Clears what the previous pair recorded, so the checks below speak of this user and
            // command alone.
            host.reset();
            host.userId = c.user;
            command(commandText);
            ++tried;
            EXPECT_TRUE(host.shownChildren.empty()) << "no window";
            EXPECT_TRUE(host.statements.empty()) << "no statement";
            // Silence and the refusal both pass: with no message, value(0, kRefusal) falls back to
            // the refusal itself, and any other text fails.
            EXPECT_TRUE(host.messages.size() <= 1u && host.messageTexts().value(0, kRefusal) == kRefusal)
                << host.messageTexts().join(" | ").toStdString();
            EXPECT_EQ(host.liveObjects(), 0);
        }
    }
    // 16 identifiers times 3 commands; adding a case or a command means changing this number.
    EXPECT_EQ(tried, 48);
}

// Every command a non-administrator may send opens nothing and runs nothing.
TEST_F(ModuleTest, ANonAdministratorOpensNothingWithAnyCommand)
{
    const QStringList commands = {QStringLiteral("SPY"), QStringLiteral("spy"), QStringLiteral("SPY") + QChar(u'\0'),
                                  QStringLiteral(" SPY"), QStringLiteral("SPY\r\n"), QStringLiteral("ＳＰＹ"),
                                  QStringLiteral("SPY;REFRESH"), QString()};
    for (const QString &text : commands) {
        SCOPED_TRACE(text.toStdString());
        host.reset();
        host.userId = QStringLiteral("A01");
        command(text);
        EXPECT_TRUE(host.shownChildren.empty());
        EXPECT_TRUE(host.statements.empty());
        // Stricter than finding no child window: the host must not even have been asked for its
        // main window.
        EXPECT_EQ(host.hostCallNames.count(QStringLiteral("MainWindow")), 0);
        EXPECT_EQ(host.liveObjects(), 0);
    }
}

// A file of the registered bare name in the working folder is never loaded: a library path must
// be absolute, so the working folder (which an attacker may control) never decides what runs.
TEST(Loader, ALibraryInTheWorkingFolderWithTheRegisteredNameIsNeverLoaded)
{
    QTemporaryDir planted;
    ASSERT_TRUE(planted.isValid());
    ASSERT_TRUE(QFile::copy(QStringLiteral(RELIABILITY_CANARY), planted.filePath(QStringLiteral("VelmorLogonSpy.so"))));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(planted.path()));
    // A value left from earlier in the process would look like a load, so it is removed before the
    // first attempt.
    qunsetenv("LOGONSPY_CANARY_LOADED");

    auto &registry = platform::ComponentRegistry::instance();
    registry.setRegistryPath(planted.filePath(QStringLiteral("components.json")));
    constexpr auto commander = platform::Guid::fromLiteral("{055A7D3D-2B5C-457D-B313-095213F3D48E}");
    // With the working folder set to the planted one, all three spellings lead to the copied file;
    // the last goes up one level and back in by the folder's own name.
    for (const QString &library : {QStringLiteral("VelmorLogonSpy.so"), QStringLiteral("./VelmorLogonSpy.so"),
                                   QStringLiteral("../") + QFileInfo(planted.path()).fileName() + QStringLiteral("/VelmorLogonSpy.so")}) {
        SCOPED_TRACE(library.toStdString());
        QFile file(planted.filePath(QStringLiteral("components.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The class identifier fills %1 in both places and the library path fills %2, so the
        // lookup by progid leads to the same entry as the class identifier.
        file.write(QStringLiteral(R"({"classes":{"%1":{"name":"cCommander","progid":"VelmorLogonSpy.cCommander","library":"%2"}},)"
                                  R"("progids":{"VelmorLogonSpy.cCommander":"%1"}})")
                       .arg(commander.toString(), library)
                       .toUtf8());
        // Closing flushes the text to disk before the registry is asked to create anything.
        file.close();
        EXPECT_THROW(registry.createInstance(commander, platform::IUnknown::iid), platform::Error);
        // Passes whether the progid lookup or the creation throws.
        EXPECT_THROW(registry.createInstance(registry.classIdFromProgId(QStringLiteral("VelmorLogonSpy.cCommander")),
                                             platform::IUnknown::iid),
                     platform::Error);
        EXPECT_THROW(registry.registerServer(library), platform::Error);
        // An error alone proves little, since a library's start-up code can run before a later
        // step fails.
        EXPECT_FALSE(qEnvironmentVariableIsSet("LOGONSPY_CANARY_LOADED")) << "the planted library ran";
    }
    // The temporary folder is deleted when planted goes out of scope, so the registry and the
    // process are pointed elsewhere first.
    registry.setRegistryPath({});
    QDir::setCurrent(before);
}

// A wrong password at start-up: a clear refusal that repeats neither the wrong password nor the
// right one. (An unreachable server and statement errors are checked with the connection.)
TEST(Secrets, AWrongPasswordIsRefusedWithoutShowingAnyPassword)
{
    const QString url = qEnvironmentVariable("LOGONSPY_TEST_PG_URL");
    if (url.isEmpty())
        GTEST_SKIP() << "LOGONSPY_TEST_PG_URL is not set, so there is no PostgreSQL server to log in to";
    const QByteArray right = qgetenv("PGPASSWORD");
    // 64 random bits in base 36 make it practically impossible for this to equal the real password
    // or to turn up in the error text by chance.
    const QString wrong = QStringLiteral("Wr0ng-%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
    qputenv("PGPASSWORD", wrong.toUtf8());
    QString text;
    try {
        quarn::data::DataProvider::open(url);
        ADD_FAILURE() << "logged in with a wrong password";
    } catch (const platform::Error &e) {
        // All three texts are joined so that a password in any one of them is found.
        text = QString::fromUtf8(e.what()) + u' ' + e.source() + u' ' + e.description();
    }
    // Put back before the checks, because the last one logs in again with it.
    qputenv("PGPASSWORD", right);
    EXPECT_TRUE(text.contains(QStringLiteral("password authentication failed"))) << text.toStdString();
    EXPECT_FALSE(text.contains(wrong)) << text.toStdString();
    // Every string contains the empty string, so without a password this check would fail for no
    // reason.
    if (!right.isEmpty()) {
        EXPECT_FALSE(text.contains(QString::fromUtf8(right))) << text.toStdString();
    }
    // The right password still works afterwards: nothing was cached from the failed try.
    EXPECT_NO_THROW(quarn::data::DataProvider::open(url));
}
