// The PostgreSQL server itself going away under the module: a private server of this test is
// stopped at once (as a crash or a pulled cable would end it) just before the k-th statement of
// a refresh and of a delete, for every k, then started again; or restarted while the window is
// idle, after which every command works at the first try; or frozen (its processes stopped, as a
// frozen machine stands), which costs a command at most the client's own bound.

#include "support/modulefixture.h"
#include "support/privatepgserver.h"

#include "platform/controls/form.h"
#include "platform/controls/listview.h"
#include "platform/controls/toolbar.h"
#include "quarn/data/dataprovider.h"
#include "quarn/data/sqlformatter.h"
#include "quarn/data/waitbounds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

namespace {
const QString kDeleted = QStringLiteral("您已经删除了用户登录!");

struct Procedure
{
    const char *name;
    const char *toolbarKey;
    std::deque<int> answers;
    bool deletes;
};
} // namespace

class PgServerKilled : public ModuleTest
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        if (const QString why = server.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        qputenv("PGPASSWORD", server.password().toUtf8());
        quarn::data::OpenOptions create;
        create.create = true;
        quarn::data::DataProvider::open(server.url(), create);
        exec("insert into AuditProject (XMID, XMMC) values (1, 'P1')");
        exec("insert into Operator (CZYID, CZYMC, CZYDM) values ('A01', '张三', 'zs')");
        exec("insert into edustudents (ID, name, academy) values (12, '李四', '会计学院')");
        moduleProvider = quarn::data::DataProvider::open(server.url());
    }

    void TearDown() override
    {
        ModuleTest::TearDown();
        moduleProvider.reset();
        qunsetenv("PGPASSWORD");
    }

    // Through a connection of its own, never the module's.
    void exec(const QString &sql) const
    {
        quarn::data::DataProvider::open(server.url())->connection()->execute(sql, host::IDatabaseConnection::Text);
    }
    QStringList computers() const
    {
        QStringList left;
        const auto rs = quarn::data::DataProvider::open(server.url())
                            ->connection()
                            ->execute(QStringLiteral("select Computer from LogonInfo order by LoginTime"),
                                      host::IDatabaseConnection::Text);
        for (; !rs->eof(); rs->moveNext())
            left << rs->field(0).toText();
        return left;
    }

    void prepare()
    {
        resetHost(moduleProvider->connection());
        exec("delete from LogonInfo");
        exec("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('PC-01', 1, 'A01', '2009-09-22 01:27:05'),"
             " ('PC-02', 1, '12', '2009-09-22 01:27:06'), ('PC-01', 1, '12', '2009-09-22 01:27:07')");
        command();
        for (int r = 0; r < list()->count(); ++r)
            if (list()->rowTexts(r)[2] == QLatin1String("PC-01"))
                list()->selectItem(list()->itemAt(r));
        host.messages.clear();
        host.executeCalls = 0;
    }

    PrivatePgServer server;
    platform::ComPtr<quarn::data::DataProvider> moduleProvider;
};

TEST_F(PgServerKilled, AtEveryStatementOfARefreshAndADeleteOneMessageNoHalfDoneDeleteAndTheNextCommandWorks)
{
    const QStringList all = {"PC-01", "PC-02", "PC-01"};
    const Procedure procedures[] = {{"Refresh", "Refresh", {}, false}, {"Delete", "Delete", {1}, true}};
    int injected = 0;
    for (const auto &p : procedures) {
        prepare();
        host.answers = p.answers;
        toolbar()->click(QString::fromLatin1(p.toolbarKey));
        const int statements = host.executeCalls;
        ASSERT_GE(statements, 2) << p.name;

        for (int k = 1; k <= statements; ++k) {
            SCOPED_TRACE(std::string(p.name) + ": server stopped before statement " + std::to_string(k));
            prepare();
            host.answers = p.answers;
            host.beforeExecute = [&](int n, const QString &) {
                if (n == k)
                    server.stopImmediately();
            };
            toolbar()->click(QString::fromLatin1(p.toolbarKey));
            host.beforeExecute = nullptr;
            ++injected;

            int failures = 0;
            for (const auto &m : host.messages) {
                EXPECT_FALSE(m.text.trimmed().isEmpty());
                EXPECT_FALSE(m.text.endsWith(QStringLiteral(":\r\n"))) << "a description follows the lead-in";
                if (m.text == kDeleted || m.text.startsWith(QStringLiteral("请确认")))
                    continue;
                ++failures;
                // One line saying what happened, then the server's or libpq's text on one line.
                const QString description = m.text.mid(m.text.indexOf(QStringLiteral("\r\n")) + 1).trimmed();
                EXPECT_TRUE(description.startsWith(QStringLiteral("无法连接数据库服务器，语句未执行。\n"))
                            || description.startsWith(QStringLiteral("执行查询时与数据库服务器的连接中断，查询未完成。\n"))
                            || description.startsWith(QStringLiteral("执行语句时与数据库服务器的连接中断，无法确定更改是否已保存。\n")))
                    << m.text.toStdString();
                EXPECT_EQ(description.count(QLatin1Char('\n')), 1) << m.text.toStdString();
                EXPECT_FALSE(m.text.contains(server.password())) << m.text.toStdString();
            }
            EXPECT_EQ(failures, 1) << host.messageTexts().join(" | ").toStdString();
            EXPECT_EQ(host.liveObjects(), 0);

            server.startAgain();
            EXPECT_EQ(computers(), p.deletes && k > 1 ? QStringList{"PC-02"} : all);

            // The host is not restarted: its connection opens anew for the next statement.
            host.messages.clear();
            toolbar()->click(QStringLiteral("Refresh"));
            EXPECT_TRUE(host.messages.empty()) << host.messageTexts().join(" | ").toStdString();
            EXPECT_EQ(list()->count(), computers().size());
        }
    }
    EXPECT_EQ(injected, 4 + 3);
}

// A restart while the window sat idle: the host's connection notices before the next statement
// is sent, opens anew, and the administrator's command works at once.
TEST_F(PgServerKilled, AfterARestartWhileIdleRefreshDeleteAndClearWorkAtTheFirstTry)
{
    struct Case
    {
        const char *name;
        const char *toolbarKey;
        std::deque<int> answers;
        QStringList shown; // how each message shown begins
        QStringList left;
    };
    const Case cases[] = {
        {"Refresh", "Refresh", {}, {}, {"PC-01", "PC-02", "PC-01"}},
        {"Delete", "Delete", {1}, {"请确认", kDeleted}, {"PC-02"}},
        {"Clear", "Clear", {6, 1}, {"警告：此举将清除系统中所有的登录锁", "请确认", "已清空所有的登录锁。", "当前系统没有发生锁！"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        server.restart();
        host.answers = c.answers;
        toolbar()->click(QString::fromLatin1(c.toolbarKey));
        ASSERT_EQ(host.messages.size(), std::size_t(c.shown.size())) << host.messageTexts().join(" | ").toStdString();
        for (qsizetype i = 0; i < c.shown.size(); ++i)
            EXPECT_TRUE(host.messages[std::size_t(i)].text.startsWith(c.shown[i])) << host.messages[std::size_t(i)].text.toStdString();
        EXPECT_EQ(computers(), c.left);
        EXPECT_EQ(list()->count(), c.left.size());
        EXPECT_EQ(host.liveObjects(), 0);
    }
}

// The server stops answering without closing anything: each command's first statement waits
// for the client's own bound, then the window shows one message, and once the server answers
// again the next command works on a new connection.
TEST_F(PgServerKilled, FrozenServerEndsEachCommandWithinTheClientsBoundAndTheNextWorksOnceItAnswers)
{
    namespace bounds = quarn::data::bounds;
    quarn::data::OpenOptions shortBound;
    shortBound.connection.statementMs = 1000;
    moduleProvider = quarn::data::DataProvider::open(server.url(), shortBound);
    const int boundMs = shortBound.connection.statementMs + bounds::AnswerGraceMs;
    constexpr int kMarginMs = 3000;

    struct Case
    {
        const char *name;
        const char *toolbarKey;
        std::deque<int> answers;
        QString says;
        QStringList left; // what may be left once the server answers again
    };
    const QString noAnswer = QStringLiteral("没有回应，连接已放弃");
    const Case cases[] = {
        {"Refresh", "Refresh", {}, QStringLiteral("查询未完成"), {QStringLiteral("PC-01,PC-02,PC-01")}},
        // The delete was in the server's socket when it froze: it runs once the server goes on.
        {"Delete", "Delete", {1}, QStringLiteral("无法确定更改是否已保存"),
         {QStringLiteral("PC-01,PC-02,PC-01"), QStringLiteral("PC-02")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        host.answers = c.answers;
        server.freeze();
        QElapsedTimer clock;
        clock.start();
        toolbar()->click(QString::fromLatin1(c.toolbarKey));
        const qint64 took = clock.elapsed();
        server.thaw();
        std::printf("measured: frozen server, %s ended after %lld ms (bound %d ms)\n", c.name, static_cast<long long>(took),
                    boundMs);
        EXPECT_GE(took, boundMs - 100);
        EXPECT_LT(took, boundMs + kMarginMs);
        QStringList failures;
        for (const auto &m : host.messages)
            if (!m.text.startsWith(QStringLiteral("请确认")))
                failures << m.text;
        ASSERT_EQ(failures.size(), 1) << host.messageTexts().join(" | ").toStdString();
        EXPECT_TRUE(failures[0].contains(noAnswer) && failures[0].contains(c.says)) << failures[0].toStdString();
        EXPECT_EQ(host.liveObjects(), 0);

        host.messages.clear();
        toolbar()->click(QStringLiteral("Refresh"));
        EXPECT_TRUE(host.messages.empty()) << host.messageTexts().join(" | ").toStdString();
        EXPECT_TRUE(c.left.contains(computers().join(u','))) << computers().join(u',').toStdString();
        EXPECT_EQ(list()->count(), computers().size());
    }
}
