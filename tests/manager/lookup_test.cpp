// The user lookup on its own, linked in rather than loaded, to see the error it passes on.

#include "host/hostservices.h"
#include "manager/frmlogonspy.h"
#include "platform/error.h"
#include "quarn/data/sqlformatter.h"
#include "support/fakehost.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

// Runs the lookup on a window built directly, against a fake host and a SQLite database. It goes
// from a known operator, through an unknown id and a failure injected into the statement, to an id
// the formatter refuses, checking that errors leave the lookup as exceptions.
TEST(GetLogonUserInfo, PassesItsFailureOnWithItsNameInFrontOfTheSource)
{
    fakehost::FakeHost host;
    TestDatabase db(quarn::data::Engine::Sqlite);
    db.exec("insert into Operator (CZYID, CZYMC, CZYDM) values ('A01', '张三', 'zs')");
    host.database = db.provider()->connection();
    host.formatter = quarn::data::SqlFormatter::create();

    frmLogonSpy window(std::make_shared<host::Services>());
    EXPECT_EQ(window.GetLogonUserInfo(platform::Variant(QStringLiteral("A01"))), QStringLiteral("zs(张三)"));
    EXPECT_EQ(window.GetLogonUserInfo(platform::Variant(QStringLiteral("B99"))), QString());

    // The counter already includes the lookups above, so one more than it makes the next execute
    // fail; number and description must then arrive unchanged.
    host.failExecuteAt = host.executeCalls + 1;
    try {
        window.GetLogonUserInfo(platform::Variant(QStringLiteral("A01")));
        FAIL() << "the lookup must raise";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.number(), fakehost::InjectedErrorNumber);
        EXPECT_EQ(e.source(), QStringLiteral("frmLogonSpy.GetLogonUserInfo()\\FakeConnection"));
        EXPECT_EQ(e.description(), QString::fromLatin1(fakehost::InjectedErrorText));
    }
    EXPECT_TRUE(host.messages.empty()) << "the lookup shows nothing itself";
    EXPECT_EQ(host.liveObjects(), 0);

    // The formatter refuses what %d cannot take exactly: never a different student.
    try {
        window.GetLogonUserInfo(platform::Variant(QStringLiteral("12.5")));
        FAIL();
    } catch (const platform::Error &e) {
        EXPECT_TRUE(e.source().startsWith(QStringLiteral("frmLogonSpy.GetLogonUserInfo()\\")));
        EXPECT_TRUE(e.description().contains(QStringLiteral("12.5")));
    }
    // The database is declared after the host and so is destroyed first; the reset runs while the
    // connection handed to the host still has its owner.
    host.reset();
}
