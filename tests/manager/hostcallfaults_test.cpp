// Every host call failing in turn: each procedure shows exactly one message for it, releases every
// host object, and deletes exactly what it had deleted before the failure.

#include "support/enginemoduletest.h"

#include "platform/controls/form.h"
#include "platform/controls/listview.h"
#include "platform/controls/toolbar.h"
#include "platform/error.h"
#include "quarn/data/sqlformatter.h"

#include <QApplication>

namespace {
constexpr int Ok = 1, Yes = 6;

// One toolbar action with the state it should leave. A leftAfterwards equal to the whole table
// marks an action that deletes nothing.
struct Procedure
{
    const char *name;
    const char *toolbarKey;
    std::deque<int> answers;
    QStringList leftAfterwards; // when the delete ran
};
} // namespace

class HostFaults : public EngineModuleTest
{
protected:
    void freshHost() { resetHost(db->provider()->connection()); }

    // Builds the same starting point before a run, so that call number k is the same host call as
    // in the clean run. It ends with the window open and both PC-01 rows selected, which is why
    // deleting the selection leaves PC-02.
    void prepare()
    {
        freshHost();
        db->exec("delete from LogonInfo");
        db->exec("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values "
                 "('PC-01', 1, 'A01', '2009-09-22 01:27:05'), ('PC-02', 1, '12', '2009-09-22 01:27:06'),"
                 " ('PC-01', 1, 'A01', '2009-09-22 01:27:07')");
        command();
        for (int r = 0; r < list()->count(); ++r)
            if (list()->rowTexts(r)[2] == QLatin1String("PC-01"))
                list()->selectItem(list()->itemAt(r));
        host.messages.clear();
        // Counting restarts after the window has opened, so that call 1 is the first one the click
        // makes.
        host.hostCalls = 0;
        host.hostCallNames.clear();
    }

    QStringList leftInTable() const
    {
        // The times are one second apart, so the order is fixed and the two PC-01 rows stay on
        // either side of PC-02.
        QStringList left;
        for (const auto &row : db->rows("select Computer from LogonInfo order by LoginTime"))
            left << row[0];
        return left;
    }

    static bool isInjected(const QString &text) { return text.contains(QString::fromLatin1(fakehost::InjectedErrorText)); }
};

TEST_P(HostFaults, EachProcedureSurvivesEveryHostCallFailing)
{
    db->exec("insert into Operator (CZYID, CZYMC, CZYDM) values ('A01', '张三', 'zs')");
    db->exec("insert into edustudents (ID, name, academy) values (12, '李四', '会计学院')");
    const QStringList all = {"PC-01", "PC-02", "PC-01"};
    const Procedure procedures[] = {
        {"Refresh", "Refresh", {}, all},
        {"DeleteSelected", "Delete", {Ok}, {"PC-02"}},
        {"ClearAll", "Clear", {Yes, Ok}, {}},
    };
    int injected = 0;
    for (const auto &p : procedures) {
        prepare();
        host.answers = p.answers;
        toolbar()->click(QString::fromLatin1(p.toolbarKey));
        const QStringList cleanCalls = host.hostCallNames;
        ASSERT_EQ(leftInTable(), p.leftAfterwards) << p.name;
        // The call after which the rows are gone: the removal's Execute.
        const qsizetype removal = p.leftAfterwards == all ? -1 : cleanCalls.indexOf(QStringLiteral("Execute"));

        for (int k = 1; k <= cleanCalls.size(); ++k) {
            SCOPED_TRACE(std::string(p.name) + ": call " + std::to_string(k) + " (" + cleanCalls[k - 1].toStdString() + ") fails");
            prepare();
            host.answers = p.answers;
            host.failHostCallAt = k;
            toolbar()->click(QString::fromLatin1(p.toolbarKey));
            ++injected;

            int failures = 0;
            for (const auto &m : host.messages) {
                EXPECT_FALSE(m.text.trimmed().isEmpty());
                failures += isInjected(m.text);
            }
            EXPECT_EQ(failures, 1) << host.messageTexts().join(" | ").toStdString();
            EXPECT_EQ(host.liveObjects(), 0) << "every host object is released";
            // k counts from 1 and removal from 0. With the Execute at index 5, a failure at k = 6
            // hits the Execute itself and leaves all three rows, while k = 7 comes after it and
            // finds the delete done.
            EXPECT_EQ(leftInTable(), removal >= 0 && k - 1 > removal ? p.leftAfterwards : all);
        }
    }
    // Without this, clean runs that recorded no calls would pass with nothing tested.
    EXPECT_GT(injected, 20);
}

TEST_P(HostFaults, TheCommandReachesTheHostWithEveryFailureOfItsOwnCalls)
{
    prepare();
    // prepare() has already opened the window once; a new host makes the recorded calls those of a
    // first opening, as in the loop, while the rows stay in the table.
    freshHost();
    command();
    const QStringList cleanCalls = host.hostCallNames;
    const qsizetype showChild = cleanCalls.indexOf(QStringLiteral("ShowChild"));
    ASSERT_GE(showChild, 0);
    for (int k = 1; k <= cleanCalls.size(); ++k) {
        SCOPED_TRACE("call " + std::to_string(k) + " (" + cleanCalls[k - 1].toStdString() + ") fails");
        freshHost();
        host.failHostCallAt = k;
        // Up to the adoption and the pictures of the load, the failure is the command's; from the
        // list's first connection on, the listing reports it itself.
        bool raised = false;
        try {
            command();
        } catch (const platform::Error &e) {
            raised = true;
            EXPECT_TRUE(isInjected(e.description()));
        }
        const qsizetype firstConnection = cleanCalls.indexOf(QStringLiteral("Environment"), showChild);
        // With the first Environment at index 9, calls 1 to 9 must raise out of command(), and
        // from call 10 on the failure must be shown as a message instead.
        EXPECT_EQ(raised, k - 1 < firstConnection);
        int failures = 0;
        for (const auto &m : host.messages)
            failures += isInjected(m.text);
        // A failure is reported one way, not both: raised to the host or shown in a message.
        EXPECT_EQ(failures, raised ? 0 : 1);
        EXPECT_EQ(host.liveObjects(), 0);
    }
}

LOGONSPY_ON_EVERY_ENGINE(HostFaults);
