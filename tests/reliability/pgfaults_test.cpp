// PostgreSQL sessions lost under the module: the module's session is terminated from another
// connection just before its k-th statement, for every k of a refresh and of a delete. The
// session's end reaches the host's socket before the statement is sent, so the connection is
// opened anew first and nothing fails.

#include "windowfixture.h"

#include "support/pgsessions.h"

#include "quarn/data/waitbounds.h"

#include "platform/controls/listview.h"
#include "platform/controls/toolbar.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace {
struct Procedure
{
    const char *name;
    const char *toolbarKey;
    std::deque<int> answers;
    bool deletes;
};
} // namespace

class PgSessionLost : public WindowOnEngine
{
protected:
    void SetUp() override
    {
        WindowOnEngine::SetUp();
        if (IsSkipped())
            return;
        db->exec("insert into AuditProject (XMID, XMMC) values (1, 'P1')");
        db->exec("insert into Operator (CZYID, CZYMC, CZYDM) values ('A01', '张三', 'zs')");
        db->exec("insert into edustudents (ID, name, academy) values (12, '李四', '会计学院')");
    }

    void prepare()
    {
        db->exec("delete from LogonInfo");
        db->exec("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('PC-01', 1, 'A01', '2009-09-22 01:27:05'),"
                 " ('PC-02', 1, '12', '2009-09-22 01:27:06'), ('PC-01', 1, '12', '2009-09-22 01:27:07')");
        reopen();
        select(QStringLiteral("PC-01"));
    }

    // Ends the module's session from another connection and waits until it is gone.
    void terminateModuleSession()
    {
        const auto pid = db->provider()->connection()->execute(QStringLiteral("select pg_backend_pid()"), host::IDatabaseConnection::Text)->field(0);
        const auto other = quarn::data::DataProvider::open(db->url());
        const auto done = other->connection()->execute(
            QStringLiteral("select pg_terminate_backend(%1, 5000)").arg(pid.toText()), host::IDatabaseConnection::Text);
        ASSERT_EQ(done->field(0).toText(), QStringLiteral("True"));
    }
};

TEST_P(PgSessionLost, EndedBeforeAnyStatementOfARefreshOrADeleteItIsReopenedAndNothingFails)
{
    if (onSqlite())
        GTEST_SKIP() << "a server session to lose is PostgreSQL's; SQLite faults are in sqlitefaults_test";
    const Procedure procedures[] = {
        {"Refresh", "Refresh", {}, false},
        {"Delete", "Delete", {Ok}, true},
    };
    int injected = 0;
    for (const auto &p : procedures) {
        prepare();
        const Rows all = tableRows();
        const Rows afterDelete = without(all, QStringLiteral("PC-01"));
        host.answers = p.answers;
        toolbar()->click(QString::fromLatin1(p.toolbarKey));
        const int statements = host.executeCalls;
        ASSERT_GE(statements, 2) << p.name;

        for (int k = 1; k <= statements; ++k) {
            SCOPED_TRACE(std::string(p.name) + ": session lost before statement " + std::to_string(k));
            prepare();
            host.answers = p.answers;
            host.beforeExecute = [&](int n, const QString &) {
                if (n == k)
                    terminateModuleSession();
            };
            toolbar()->click(QString::fromLatin1(p.toolbarKey));
            host.beforeExecute = nullptr;
            ++injected;

            int failures = 0;
            for (const auto &m : host.messages) {
                EXPECT_FALSE(m.text.trimmed().isEmpty());
                failures += m.text != Deleted && !m.text.startsWith(QStringLiteral("请确认"));
            }
            EXPECT_EQ(failures, 0) << host.messageTexts().join(" | ").toStdString();
            EXPECT_EQ(tableRows(), p.deletes ? afterDelete : all);
            EXPECT_EQ(list()->count(), tableRows().size());
            EXPECT_EQ(host.liveObjects(), 0);

            // The next command works at once, on a new session, without restarting anything.
            host.messages.clear();
            toolbar()->click(QStringLiteral("Refresh"));
            EXPECT_TRUE(host.messages.empty()) << host.messageTexts().join(" | ").toStdString();
            EXPECT_EQ(list()->count(), tableRows().size());
        }
    }
    EXPECT_EQ(injected, 4 + 3); // listing and three lookups; delete, listing and one lookup
}

// Another session holds LogonInfo (lock table ... in access exclusive mode) for longer than the
// lock wait bound: each command ends with the busy message within the bound and a margin, and
// nothing is deleted. The window works again once the lock is gone.
TEST_P(PgSessionLost, ALockHeldLongerThanTheBoundEndsEachCommandWithTheBusyMessage)
{
    if (onSqlite())
        GTEST_SKIP() << "a table lock of another session is PostgreSQL's; SQLite holds are in sqlitefaults_test";
    struct Case
    {
        const char *name;
        const char *toolbarKey;
        std::deque<int> answers;
    };
    const Case cases[] = {
        {"Refresh", "Refresh", {}},
        {"Delete", "Delete", {Ok}},
        {"Clear", "Clear", {Yes, Ok}},
    };
    const QRegularExpression busy(
        QStringLiteral("数据库忙：等待其他连接释放锁 (\\d+\\.\\d) 秒后放弃，未作任何更改。\ncanceling statement due to lock timeout \\(SQLSTATE 55P03\\)$"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        const Rows all = tableRows();
        const Rows shownBefore = shownRows();
        PgTableLock held(db->url(), QStringLiteral("LogonInfo"));
        host.messages.clear();
        host.answers = c.answers;
        QElapsedTimer timer;
        timer.start();
        toolbar()->click(QString::fromLatin1(c.toolbarKey));
        const qint64 waited = timer.elapsed();
        std::printf("measured: PostgreSQL lock held during %s %lld ms\n", c.name, static_cast<long long>(waited));
        EXPECT_GE(waited, quarn::data::bounds::LockWaitMs - 100);
        EXPECT_LT(waited, quarn::data::bounds::LockWaitMs + 3000) << "bounded, with room for a loaded machine";

        int failures = 0;
        for (const auto &m : host.messages)
            if (const auto match = busy.match(m.text); match.hasMatch()) {
                ++failures;
                EXPECT_GE(match.captured(1).toDouble(), quarn::data::bounds::LockWaitMs / 1000.0 - 0.1) << m.text.toStdString();
            }
        EXPECT_EQ(failures, 1) << host.messageTexts().join(" | ").toStdString();
        EXPECT_EQ(shownRows(), shownBefore) << "the list is left as it was";
        held.release();
        EXPECT_EQ(tableRows(), all) << "nothing deleted";

        host.messages.clear();
        toolbar()->click(QStringLiteral("Refresh"));
        EXPECT_TRUE(host.messages.empty()) << host.messageTexts().join(" | ").toStdString();
        EXPECT_EQ(list()->count(), all.size());
        EXPECT_EQ(host.liveObjects(), 0);
    }
}

LOGONSPY_ON_EVERY_ENGINE(PgSessionLost);
