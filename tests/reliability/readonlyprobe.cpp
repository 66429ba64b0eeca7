// Run by sqlitefaults_test as an unprivileged user: the window on a database it may read but not
// write. Deletes and clears, and checks that each says why it failed.

#include "support/modulefixture.h"

#include "platform/controls/listview.h"
#include "platform/controls/toolbar.h"
#include "quarn/data/dataprovider.h"
#include "quarn/data/sqlformatter.h"

#include <iostream>

// Opens the SQLite file named in the environment and drives the window through the same host as
// the other tests: load the list, delete the first lock, then clear everything. The file must hold
// exactly three locks. Messages pile up in the host, so they are emptied before each command, and
// the checks then count from that command's own prompt.
class ReadOnlyProbe : public ModuleTest
{};

TEST_F(ReadOnlyProbe, DeleteAndClearFailClearly)
{
    const QString path = qEnvironmentVariable("LOGONSPY_PROBE_DB");
    if (path.isEmpty())
        GTEST_SKIP() << "LOGONSPY_PROBE_DB names no database (sqlitefaults_test starts this program)";
    const auto provider = quarn::data::DataProvider::open(QStringLiteral("sqlite:") + path);
    host.database = provider->connection();
    host.formatter = quarn::data::SqlFormatter::create();
    command();
    ASSERT_TRUE(list());
    ASSERT_EQ(list()->count(), 3) << host.messageTexts().join(" | ").toStdString();
    list()->selectItem(list()->itemAt(0));

    host.messages.clear();
    // One answer for the one confirmation, which becomes message 0, so the failure is message 1.
    host.answers = {1};
    toolbar()->click(QStringLiteral("Delete"));
    ASSERT_EQ(host.messages.size(), 2u) << host.messageTexts().join(" | ").toStdString();
    EXPECT_TRUE(host.messages[1].text.startsWith(QStringLiteral("删除用户登录信息时出现错误，可能的原因是:\r\n")));
    // SQLite words the failure differently when the file refuses writing and when the folder
    // refuses the journal.
    EXPECT_TRUE(host.messages[1].text.contains(QStringLiteral("readonly")) || host.messages[1].text.contains(QStringLiteral("unable to open")))
        << host.messages[1].text.toStdString();
    std::cout << "delete said: " << host.messages[1].text.toStdString() << "\n";

    host.messages.clear();
    // Clear asks twice, so its failure is the third message.
    host.answers = {6, 1};
    toolbar()->click(QStringLiteral("Clear"));
    ASSERT_EQ(host.messages.size(), 3u) << host.messageTexts().join(" | ").toStdString();
    EXPECT_TRUE(host.messages[2].text.startsWith(QStringLiteral("清除所有垃圾锁时出现错误，可能的原因是:\r\n")));
    std::cout << "clear said: " << host.messages[2].text.toStdString() << "\n";
    EXPECT_EQ(list()->count(), 3) << "no reload after an error";
    EXPECT_EQ(host.liveObjects(), 0);
}
