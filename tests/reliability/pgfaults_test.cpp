// PostgreSQL sessions lost under the module: the module's session is terminated from another
// connection just before its k-th statement, for every k of a refresh and of a delete. The
// session's end reaches the host's socket before the statement is sent, so the connection is
// opened anew first and nothing fails.

#include "windowfixture.h"

#include "platform/controls/listview.h"
#include "platform/controls/toolbar.h"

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

LOGONSPY_ON_EVERY_ENGINE(PgSessionLost);
