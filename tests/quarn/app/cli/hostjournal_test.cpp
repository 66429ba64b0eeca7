// The host's change journal end to end: removals through the real module's window in a host,
// what the confirmations and failures leave, and quarn --journal printing it.
#include "boxanswerer.h"
#include "hostfixture.h"

#include "support/pgsessions.h"

#include "quarn/app/cli/journalreport.h"
#include "quarn/app/host/mainwindow.h"

#include "platform/controls/form.h"
#include "platform/controls/listview.h"
#include "platform/controls/toolbar.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

using quarn::data::Engine;
using quarn::journalreport::displayWidth;

// The name expected in the journal's ModuleName column. It and the two statements below are
// compared as exact text.
const QString Module = QStringLiteral("VelmorLogonSpy.cCommander");
const QString RemoveWsB = QStringLiteral("delete from LogonInfo where Computer='WS-B'");
// The trailing space belongs to the statement. The journal keeps the text as it was run, so
// trimming it here would break the comparisons.
const QString ClearAll = QStringLiteral("delete from LogonInfo ");

// Runs its tests once per database engine, with the parameter choosing the engine. The helpers
// start a host, select a row and press a button in the manager window, then read the journal table
// directly, so a test checks the stored rows and not only what the window says.
class HostJournal : public HostFixture, public ::testing::WithParamInterface<Engine>
{
protected:
    Engine engine() const override { return GetParam(); }

    // The administrator's host with the manager open over two garbage locks of WS-B and one of WS-C.
    quarn::Host &adminWithManager()
    {
        // These three locks and the one the administrator's host writes for itself make the four
        // that the tests count.
        for (const char *computer : {"WS-B", "WS-B", "WS-C"})
            db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) "
                                    "values ('%1', 1, 'A01', '2024-05-01 08:00:00')").arg(QLatin1String(computer)));
        auto &host = startHost(AdministratorId, QStringLiteral("WS-ADMIN"), 1);
        host.runCommand(QStringLiteral("SPY"));
        QCoreApplication::processEvents(); // the turn ends, and with it the reads' snapshot
        return host;
    }
    // Selects the first row whose third column is the computer. ASSERT_NE and FAIL return from
    // this helper only, so after a failure here the calling test still goes on to its click.
    void select(quarn::Host &host, const QString &computer)
    {
        platform::ListView *list = managerList(host);
        ASSERT_NE(list, nullptr);
        for (int row = 0; row < list->count(); ++row)
            if (list->rowTexts(row)[2] == computer) {
                // One row is enough for both WS-B locks, because the removal is by computer and
                // not by row.
                list->selectItem(list->itemAt(row));
                return;
            }
        FAIL() << "no row of " << computer.toStdString();
    }
    // The message boxes are raised and answered while the click runs, so a BoxAnswerer has to
    // exist before the call. The tests read what it saw as soon as this returns.
    void click(quarn::Host &host, const QString &button)
    {
        managerWindow(host)->findChild<platform::Toolbar *>(QStringLiteral("Toolbar1"))->click(button);
    }
    // UserID, Computer, ModuleName, Statement, RowsChanged, oldest first.
    QList<QStringList> entries() const
    {
        return db->rows(QStringLiteral("select UserID, Computer, ModuleName, Statement, RowsChanged from ChangeJournal order by EntryID"));
    }
    // Where a removal came from: on SQLite the workstation the host says it runs on, on
    // PostgreSQL the client's address as the server saw it.
    QString remover() const { return GetParam() == Engine::Sqlite ? QStringLiteral("WS-ADMIN") : QStringLiteral("127.0.0.1"); }
    // The row that entries() should give for a removal by the administrator; the count is text
    // because the rows are read as strings.
    QStringList adminEntry(const QString &sql, int rows) const
    {
        return {AdministratorId, remover(), Module, sql, QString::number(rows)};
    }
};

// The engines come from TestDatabase at run time, and paramName gives the suffix that tells the
// runs apart in test names.
INSTANTIATE_TEST_SUITE_P(Engines, HostJournal, ::testing::ValuesIn(TestDatabase::engines()), TestDatabase::paramName);

// Two boxes are expected: the question, then the report that the login was deleted.
TEST_P(HostJournal, WorkstationRemovalLeavesOneEntry)
{
    auto &host = adminWithManager();
    select(host, QStringLiteral("WS-B"));
    BoxAnswerer answerer({QStringLiteral("确定"), QStringLiteral("确定")});
    click(host, QStringLiteral("Delete"));
    // Stops before seen()[1] is read if the second box did not appear.
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[1].text, QStringLiteral("您已经删除了用户登录!"));

    // One statement removed two locks, so there is one entry with 2 in RowsChanged and not one
    // entry per lock.
    EXPECT_EQ(entries(), QList<QStringList>{adminEntry(RemoveWsB, 2)});
    // Left are the lock of WS-C and the host's own.
    EXPECT_EQ(count(QStringLiteral("LogonInfo")), 2);
    // The host's own lock, written and (at shutdown) removed by the host, is no module's change.
    host.shutdown();
    EXPECT_EQ(entries().size(), 1);
}

// Clearing needs no selected row. It asks twice before it runs, so the third box is the first one
// to report a result.
TEST_P(HostJournal, ClearLeavesOneEntry)
{
    auto &host = adminWithManager();
    // Yes, OK, then "cleared" and the refreshed list's "no locks".
    BoxAnswerer answerer({QStringLiteral("是(Y)"), QStringLiteral("确定"), QStringLiteral("确定"), QStringLiteral("确定")});
    click(host, QStringLiteral("Clear"));
    ASSERT_EQ(answerer.seen().size(), 4u);
    EXPECT_EQ(answerer.seen()[2].text, QStringLiteral("已清空所有的登录锁。"));

    EXPECT_EQ(entries(), QList<QStringList>{adminEntry(ClearAll, 4)}); // the administrator's own lock went too
    EXPECT_EQ(count(QStringLiteral("LogonInfo")), 0);
}

// One way of saying no: the button pressed and the answers given, the last of which declines.
struct DeclinedCase
{
    const char *name;
    const char *button;
    QStringList answers;
};

// The cases share one host and one selection, which works because none of them may change the
// list. A case that did remove something would also fail the counts of the cases after it.
TEST_P(HostJournal, DeclinedRemovalsLeaveNoEntry)
{
    const DeclinedCase cases[] = {
        {"CancelOnDelete", "Delete", {QStringLiteral("取消")}},
        {"NoOnClear", "Clear", {QStringLiteral("否(N)")}},
        {"CancelOnClearsSecondQuestion", "Clear", {QStringLiteral("是(Y)"), QStringLiteral("取消")}},
    };
    auto &host = adminWithManager();
    select(host, QStringLiteral("WS-B"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BoxAnswerer answerer(c.answers);
        click(host, QLatin1String(c.button));
        // No answer left over and as many boxes as answers together mean that the refusal was the
        // last box: nothing was asked or reported after it.
        EXPECT_TRUE(answerer.pending().isEmpty());
        EXPECT_EQ(answerer.seen().size(), std::size_t(c.answers.size()));
        EXPECT_TRUE(entries().isEmpty());
        EXPECT_EQ(count(QStringLiteral("LogonInfo")), 4);
    }
}

// A trigger makes the engine itself refuse the delete, after the user has confirmed. Neither the
// locks nor the journal may change, and the box must carry the engine's words.
TEST_P(HostJournal, RefusedDeleteLeavesNoEntryAndRemovesNothing)
{
    if (GetParam() == Engine::Sqlite) {
        // raise(abort) fails the statement and undoes what it had changed. PostgreSQL needs a
        // separate function that raises the exception, and a trigger that calls it.
        db->exec(QStringLiteral("create trigger refuse before delete on LogonInfo begin select raise(abort, 'refused'); end"));
    } else {
        db->exec(QStringLiteral("create function refuse() returns trigger language plpgsql as $$begin raise exception 'refused'; end$$"));
        db->exec(QStringLiteral("create trigger refuse before delete on LogonInfo for each row execute function refuse()"));
    }
    // The trigger is already in place at this point. It acts on deletes only, so the host can
    // still write its own lock.
    auto &host = adminWithManager();
    select(host, QStringLiteral("WS-B"));
    BoxAnswerer answerer({QStringLiteral("确定"), QStringLiteral("确定")});
    click(host, QStringLiteral("Delete"));
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[1].title, QStringLiteral("删除信息错误！"));
    EXPECT_TRUE(answerer.seen()[1].text.contains(QStringLiteral("refused"))) << answerer.seen()[1].text.toStdString();

    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(count(QStringLiteral("LogonInfo")), 4);
    // The host removes its own lock at shutdown, which the trigger would refuse as well.
    // PostgreSQL wants the table's name in this statement; SQLite's syntax has no place for it.
    db->exec(QStringLiteral("drop trigger refuse") + (GetParam() == Engine::Sqlite ? QString() : QStringLiteral(" on LogonInfo")));
}

// The connection ends while the delete is running, so the program cannot know the outcome and must
// say so. The test can know it, because it reads the tables over its own connection.
TEST_P(HostJournal, LostServerLeavesNoEntryAndRemovesNothing)
{
    if (GetParam() == Engine::Sqlite)
        GTEST_SKIP() << "SQLite has no server to lose";
    auto &host = adminWithManager();
    select(host, QStringLiteral("WS-B"));
    // The host has one connection to the test database; the test's own is the other one. It
    // ends while the delete waits for another session's lock.
    const auto pid = db->rows(QStringLiteral("select pid from pg_stat_activity where datname = current_database() "
                                             "and pid <> pg_backend_pid() and backend_type = 'client backend'"));
    // Exactly one other client session means that the pid is the host's. The lock below is taken
    // after this query, because its session would otherwise be listed too.
    ASSERT_EQ(pid.size(), 1);
    PgTableLock held(db->url(), QStringLiteral("LogonInfo"));
    // Set up before the click, which blocks on the held lock; the session has to be ended from
    // outside while it waits.
    PgSessionEnder ender(db->url(), pid[0][0].toLongLong());

    BoxAnswerer answerer({QStringLiteral("确定"), QStringLiteral("确定")});
    click(host, QStringLiteral("Delete"));
    // The ender must have finished before its result is read, and the lock is given up before the
    // table is counted below.
    ender.join();
    held.release();
    // Shows that the delete was really waiting when its session ended. Without this the test could
    // pass on a connection lost before the statement began.
    EXPECT_TRUE(ender.foundWaiting());
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[1].title, QStringLiteral("删除信息错误！"));
    EXPECT_TRUE(answerer.seen()[1].text.contains(QStringLiteral("执行语句时与数据库服务器的连接中断，无法确定更改是否已保存。")))
        << answerer.seen()[1].text.toStdString();
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(count(QStringLiteral("LogonInfo")), 4);
}

// What one run of the program left: its exit code, its output without empty lines, and its error
// text.
struct JournalRun
{
    int exitCode = -1;
    QStringList lines;
    QString err;
};

// quarn --journal as a user runs it from a shell without any display.
JournalRun printJournal(const QString &url, const QStringList &more = {}, const QString &columns = {})
{
    // Starts from the real environment and takes out only the display variables and COLUMNS, so
    // the width of the terminal running the tests cannot change the output. Without COLUMNS the
    // caller expects statements uncut.
    auto env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "COLUMNS"})
        env.remove(QLatin1String(name));
    if (!columns.isEmpty())
        env.insert(QStringLiteral("COLUMNS"), columns);
    const HostFixture::ProcessRun quarn =
        HostFixture::runQuarn(QStringList{QStringLiteral("--journal"), QStringLiteral("--database"), url} + more, env);
    // Dropping empty parts removes the one after the final line break, so callers can count lines
    // exactly.
    return {quarn.exitCode, quarn.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), quarn.err};
}

TEST_P(HostJournal, JournalOptionPrintsTheEntriesNewestFirst)
{
    // One second early, so that an entry stamped within the current second does not count as
    // older. It also serves as a --since value with a time of day.
    const QString before = QDateTime::currentDateTime().addSecs(-1).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    auto &host = adminWithManager();
    select(host, QStringLiteral("WS-B"));
    {
        BoxAnswerer answerer({QStringLiteral("确定"), QStringLiteral("确定")});
        click(host, QStringLiteral("Delete"));
    }
    {
        BoxAnswerer answerer({QStringLiteral("是(Y)"), QStringLiteral("确定"), QStringLiteral("确定"), QStringLiteral("确定")});
        click(host, QStringLiteral("Clear"));
        EXPECT_TRUE(answerer.pending().isEmpty());
    }
    host.shutdown();
    ASSERT_EQ(entries().size(), 2);

    JournalRun run = printJournal(db->url());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Two heading lines and two entries.
    ASSERT_EQ(run.lines.size(), 4) << run.lines.join(u'\n').toStdString();
    EXPECT_TRUE(run.lines[0].startsWith(QStringLiteral("时间"))) << run.lines[0].toStdString();
    // Whose locks of which workstations each removed, then the statement.
    EXPECT_TRUE(run.lines[2].endsWith(QStringLiteral("2  WS-ADMIN(%1)、WS-C(A01)  ").arg(AdministratorId) + ClearAll))
        << run.lines[2].toStdString();
    // Both locks are named although they read the same, in agreement with the count of 2 before
    // them.
    EXPECT_TRUE(run.lines[3].contains(QStringLiteral("2  WS-B(A01)、WS-B(A01)  "))) << run.lines[3].toStdString();
    EXPECT_TRUE(run.lines[3].endsWith(RemoveWsB)) << run.lines[3].toStdString();
    for (const QString &line : run.lines.mid(2)) {
        EXPECT_TRUE(line.contains(AdministratorId + QStringLiteral("  ") + remover())) << line.toStdString();
        EXPECT_TRUE(line.contains(Module)) << line.toStdString();
        // The first 19 characters are the time as yyyy-MM-dd hh:mm:ss, a form whose text order is
        // also its time order.
        EXPECT_GE(line.left(19), before);
    }

    // Fitted to the width asked for: the statement is cut when it does not fit, and no line is wider.
    run = printJournal(db->url(), {}, QStringLiteral("240"));
    ASSERT_EQ(run.lines.size(), 4);
    EXPECT_TRUE(run.lines[3].endsWith(RemoveWsB)); // wide enough for all of it
    run = printJournal(db->url(), {}, QStringLiteral("100"));
    ASSERT_EQ(run.lines.size(), 4);
    for (const QString &line : run.lines)
        EXPECT_LE(displayWidth(line), 100) << line.toStdString();
    EXPECT_TRUE(run.lines[3].endsWith(QStringLiteral("…"))) << run.lines[3].toStdString();

    // --since: a moment after both leaves none, one before both leaves both.
    run = printJournal(db->url(), {QStringLiteral("--since"), QDateTime::currentDateTime().addDays(1).toString(QStringLiteral("yyyy-MM-dd"))});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The two heading lines stay, and one line saying that there are no records takes the place of
    // the entries.
    EXPECT_EQ(run.lines.size(), 3);
    EXPECT_EQ(run.lines.value(2), QStringLiteral("（没有记录）"));
    run = printJournal(db->url(), {QStringLiteral("--since"), before});
    EXPECT_EQ(run.lines.size(), 4);
    run = printJournal(db->url(), {QStringLiteral("--since"), QStringLiteral("yesterday")});
    // A date that cannot be read ends the run with code 2, and the message repeats the word given.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("yesterday"))) << run.err.toStdString();
}

// --- the table's layout ------------------------------------------------------------------------

struct WidthCase
{
    // Becomes part of the test's name, for which GoogleTest accepts only ASCII letters, digits and
    // underscores.
    const char *name;
    QString text;
    int width;
};

class DisplayWidth : public ::testing::TestWithParam<WidthCase>
{
};

// In "审计一科-PC01" the four Chinese characters take 8 columns and "-PC01" takes 5, which makes 13. A
// combining mark takes none, so "e" with an accent stays at 1.
TEST_P(DisplayWidth, CountsTerminalColumns)
{
    EXPECT_EQ(displayWidth(GetParam().text), GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayWidth, ::testing::Values(
    WidthCase{"Ascii", QStringLiteral("WS-ADMIN"), 8},
    WidthCase{"Chinese", QStringLiteral("管理机"), 6},
    WidthCase{"Mixed", QStringLiteral("审计一科-PC01"), 13},
    WidthCase{"FullWidthForms", QStringLiteral("ＡＢ"), 4},
    WidthCase{"CombiningMark", QStringLiteral("e\u0301"), 1},
    WidthCase{"Empty", QString(), 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JournalTable, FitsTheWidthAndKeepsControlCharactersOffTheTerminal)
{
    // The statement carries an escape sequence and a line break, which could otherwise act on the
    // terminal or split the row.
    const QList<quarn::journalreport::Entry> entries{
        {QStringLiteral("2024-05-01 08:00:00"), QStringLiteral("A01"), QStringLiteral("审计一科-PC01"), Module, QStringLiteral("12"),
         QStringLiteral("delete from LogonInfo where Computer='实训室-PC12\x1b[2J\n'")}};
    // Width 0 sets no limit, so the heading lines and the single entry can be checked with nothing
    // cut off.
    const QStringList unlimited = quarn::journalreport::format(entries, 0);
    ASSERT_EQ(unlimited.size(), 3);
    EXPECT_FALSE(unlimited.join(QString()).contains(QChar(0x1b)));
    EXPECT_FALSE(unlimited[2].contains(QLatin1Char('\n')));
    EXPECT_TRUE(unlimited[2].contains(QStringLiteral("实训室-PC12")));
    // Columns line up under the header, Chinese texts counted twice.
    EXPECT_EQ(displayWidth(unlimited[0].left(unlimited[0].indexOf(QStringLiteral("语句")))),
              displayWidth(unlimited[2].left(unlimited[2].indexOf(QStringLiteral("delete")))));

    // Even the widest limit is too small for this row: time 19, user 3, computer 13, module 25,
    // count 2 and the statement's first 49 cells make 111 without the gaps. At 20 the time alone
    // nearly fills the line.
    for (int width : {100, 80, 60, 20}) {
        SCOPED_TRACE(width);
        for (const QString &line : quarn::journalreport::format(entries, width))
            EXPECT_LE(displayWidth(line), width) << line.toStdString();
        // Since the row does not fit at these widths, it must show that it was cut.
        EXPECT_TRUE(quarn::journalreport::format(entries, width)[2].endsWith(QStringLiteral("…")));
    }
}

} // namespace
