// Removing one workstation's locks and clearing all: the confirmation, exactly the rows meant,
// the statement's quoting, and the reload after it.
#include "support/enginemoduletest.h"

#include "platform/controls/form.h"
#include "platform/controls/listview.h"
#include "platform/controls/popupmenu.h"
#include "platform/controls/toolbar.h"

#include <QCoreApplication>

using Rows = QList<QStringList>;

namespace {
const QString kDeleteQuestion = QStringLiteral(
    "请确认产生用户登录信息的机器上没有正在运行Korvane，删除正常的信息将使影响用户的操作。仍然要强行清除登陆信息吗！？");
const QString kDeleteCaption = QStringLiteral("强行清除登陆信息警告");
const QString kDeleted = QStringLiteral("您已经删除了用户登录!");
// Only the start of the message: the description of the error follows directly after the line
// break, as it does for kClearFailed.
const QString kDeleteFailed = QStringLiteral("删除用户登录信息时出现错误，可能的原因是:\r\n");
const QString kClearWarning = QStringLiteral("警告：此举将清除系统中所有的登录锁，可能会影响当前所有登录用户！是否继续？");
const QString kClearQuestion = QStringLiteral(
    "请确认产生用户登录信息的机器上没有正在运行Korvane，删除正常的信息将使影响用户的操作。仍然要强行清除锁吗！？");
const QString kClearCaption = QStringLiteral("强行清除锁警告");
const QString kCleared = QStringLiteral("已清空所有的登录锁。");
const QString kClearFailed = QStringLiteral("清除所有垃圾锁时出现错误，可能的原因是:\r\n");
const QString kNoLocks = QStringLiteral("当前系统没有发生锁！");
const QString kSelectFirst = QStringLiteral("请选择要删除的用户登录信息!");
// The lookups made for each row start differently, so a statement with this start marks one run of
// the listing.
const QString kListingStart = QStringLiteral("select LogonInfo.*");

// The answers the fake host gives in place of a user, numbered as Windows message boxes return
// them. The first clear question takes Yes or No, the other two take Ok or Cancel.
constexpr int Ok = 1, Cancel = 2, Yes = 6, No = 7;
} // namespace

// Each test writes locks with openWith(), selects a row if it needs one, queues the answers in
// host.answers, and only then clicks, because the click runs through the questions to the end.
// Afterwards it compares the messages, the logged statements, the table and the list.
class Removal : public EngineModuleTest
{
protected:
    void SetUp() override
    {
        EngineModuleTest::SetUp();
        // A skip in the base SetUp() only returns from that function, so without this check the
        // inserts below would still run for a skipped engine.
        if (IsSkipped())
            return;
        // Every lock written by openWith() refers to this project and the operator below, so its
        // row is listed with all its columns filled.
        db->exec("insert into AuditProject (XMID, XMMC) values (1, '工资审计')");
        db->exec("insert into Operator (CZYID, CZYMC, CZYDM) values ('A01', '张三', 'zs')");
    }

    // Writes the locks, one per workstation name given (a name may repeat), and opens the manager.
    void openWith(const QStringList &computers)
    {
        // The counter becomes the seconds of LoginTime, padded to two digits: the first lock gets
        // 01:27:00, the second 01:27:01. Up to 60 locks therefore sort by time in the order given,
        // which leftInTable() relies on.
        int n = 0;
        for (const QString &c : computers) {
            QString literal = c;
            // Doubling the quote stores the name exactly as given: O'Brien-PC is written as
            // 'O''Brien-PC'. A name must not hold a percent sign directly before a digit, since
            // the second arg() would take that for a place marker.
            literal.replace(u'\'', QStringLiteral("''"));
            db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values "
                                    "('%1', 1, 'A01', '2009-09-22 01:27:%2')")
                         .arg(literal)
                         .arg(n++ % 60, 2, 10, QLatin1Char('0')));
        }
        open();
    }

    QStringList leftInTable() const
    {
        // Sorted by LoginTime, so the names come back in the order openWith() wrote them and can
        // be compared with a plain list.
        QStringList left;
        for (const auto &row : db->rows("select Computer from LogonInfo order by LoginTime"))
            left << row[0];
        return left;
    }

    void select(const QString &computer)
    {
        // Column 2 holds the workstation. With repeated names the first matching row is selected,
        // which is enough because the removal goes by name and not by row.
        for (int r = 0; r < list()->count(); ++r)
            if (list()->rowTexts(r)[2] == computer) {
                list()->selectItem(list()->itemAt(r));
                return;
            }
        // This ends only select(); the calling test goes on after the failure is recorded.
        FAIL() << "no row for " << computer.toStdString();
    }

    int listingsRun() const
    {
        // Adds one for each logged statement with the listing's start. The tests expect the log to
        // be empty once the window is open, so the result is the number of reloads since then.
        int n = 0;
        for (const auto &s : host.statements)
            n += s.startsWith(kListingStart);
        return n;
    }
};

TEST_P(Removal, NothingSelectedAsksForASelectionAndDoesNothingElse)
{
    openWith({"PC-01"});
    toolbar()->click(QStringLiteral("Delete"));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, kSelectFirst);
    EXPECT_EQ(host.messages[0].buttons, 0);
    EXPECT_FALSE(host.messages[0].caption);
    // The selection is checked before anything is asked or run, so even the reload that follows a
    // cancelled removal is absent here.
    EXPECT_TRUE(host.statements.isEmpty()) << "no delete, no reload";
    EXPECT_EQ(leftInTable(), QStringList{"PC-01"});
}

TEST_P(Removal, CancelDeletesNothingButReloads)
{
    openWith({"PC-01", "PC-02"});
    select("PC-01");
    host.answers = {Cancel};
    toolbar()->click(QStringLiteral("Delete"));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, kDeleteQuestion);
    EXPECT_EQ(host.messages[0].buttons, 1);
    EXPECT_EQ(host.messages[0].caption, kDeleteCaption);
    // Both locks belong to A01, yet two lookups are expected: the listing looks the user up once
    // for each row and does not reuse the earlier result.
    EXPECT_EQ(host.statements.size(), 1 + 2) << "the listing and its two lookups, nothing else";
    EXPECT_EQ(listingsRun(), 1);
    EXPECT_EQ(leftInTable(), (QStringList{"PC-01", "PC-02"}));
}

// One set of workstation names and the one to remove. The other names are near misses that a
// looser comparison or a badly quoted statement would take along.
struct NameCase
{
    const char *name;
    QStringList computers; // in the table, in order
    QString selected;
};

// Removing a workstation removes every lock of exactly that name: the name is only ever data.
TEST_P(Removal, DeletesEveryLockOfTheSelectedWorkstationAndNoOther)
{
    // Pasted in unquoted, the Injection name would give Computer='x' or '1'='1', which is true for
    // every row. As a LIKE pattern, PC_% would also match PC-1 and PCx%. The blank cases fail if
    // the name is trimmed anywhere, and NearTwinCase fails if case is ignored.
    const NameCase cases[] = {
        {"SeveralLogons", {"PC-01", "PC-02", "PC-01", "PC-01"}, "PC-01"},
        {"SingleQuote", {"O'Brien-PC", "OBrien-PC", "O''Brien-PC"}, "O'Brien-PC"},
        {"Injection", {"x' or '1'='1", "x", "y"}, "x' or '1'='1"},
        {"StatementAfter", {"x'; delete from LogonInfo;--", "x", "z"}, "x'; delete from LogonInfo;--"},
        {"LikeWildcards", {"PC_%", "PC-1", "PCx%", "PC_%"}, "PC_%"},
        {"LeadingBlank", {" PC", "PC", "PC "}, " PC"},
        {"TrailingBlank", {" PC", "PC", "PC "}, "PC "},
        {"Chinese", {"财务室电脑", "财务室电脑2", "财务室"}, "财务室电脑"},
        {"NearTwinCase", {"pc-01", "PC-01"}, "PC-01"},
        {"Backslash", {"a\\'b", "a\\", "a"}, "a\\'b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db->exec("delete from LogonInfo");
        // There is no window yet in the first pass; later passes must close the one left by the
        // case before.
        if (window())
            window()->close();
        // Qt holds deferred deletions back until an event loop runs, and the test has none here.
        // Sending them now destroys the old window before openWith() opens the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        host.shownChildren.clear();
        openWith(c.computers);
        select(c.selected);
        host.answers = {Ok};
        // Goes through the pop-up menu, while the other removal tests use the toolbar, so both
        // ways into the removal are covered.
        menu()->item(QStringLiteral("Delete"))->trigger();

        QStringList expected;
        // Drops each repeat of the selected name and keeps the rest in order: SeveralLogons leaves
        // just PC-02 from four locks.
        for (const auto &computer : c.computers)
            if (computer != c.selected)
                expected << computer;
        EXPECT_EQ(leftInTable(), expected);
        ASSERT_GE(host.messages.size(), 2u);
        EXPECT_EQ(host.messages[1].text, kDeleted);
        EXPECT_EQ(host.messages[1].buttons, 64);
        EXPECT_FALSE(host.messages[1].caption);
        // The reload shows what is left.
        QStringList shown;
        for (const auto &row : shownRows())
            shown << row[2];
        // All these locks share one project, and the listing sorts by project name alone, so the
        // order of the rows is not fixed. Both sides are sorted before comparing; expected can be
        // reordered now because the ordered check against the table is done.
        std::sort(shown.begin(), shown.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(host.liveObjects(), 0);
    }
}

// A lock set given as raw SQL values, with the row to remove and the exact statement that must
// result. Raw expressions are needed because openWith() can only write quoted text.
struct StoredWorkstationCase
{
    const char *name;
    // The workstation of each lock as an SQL expression, listed in this order (one project each,
    // named A, B, C, ...); the listing stops at the first that is not text.
    QStringList computers;
    int listed;               // items the listing leaves
    int selectedRow;          // in the list
    QString expectedStatement; // the removal
    bool needsBytes;          // a workstation stored as bytes: not in a PostgreSQL text column
};

// A lock whose workstation is stored as Null or as bytes shows no workstation, as does one stored
// as empty text; the removal takes the value stored in the selected row, never another lock whose
// text reads the same. A row that stopped short at its user lookup keeps its workstation too.
TEST_P(Removal, TheRemovalTakesTheStoredWorkstationNotTheShownText)
{
    // Eleven digits, above the 2147483647 that a 32-bit %d can hold, so the lookup of this user
    // raises and its row is left unfinished.
    const QString tooLargeForALookup = QStringLiteral("99999999999");
    // In Null the third lock ends the listing but keeps its item, so three of four are listed and
    // row 2 is the Null one. Rows 0 and 2 both show an empty workstation, yet one must give
    // Computer='' and the other Computer is null. The cases without bytes repeat this for engines
    // that cannot store them.
    const StoredWorkstationCase cases[] = {
        {"Null", {"''", "'PC-01'", "null", "X'50432DFF'"}, 3, 2, "delete from LogonInfo where Computer is null", true},
        {"NullWithoutBytes", {"''", "'PC-01'", "null"}, 3, 2, "delete from LogonInfo where Computer is null", false},
        {"Bytes", {"''", "'PC-01'", "X'50432DFF'", "null"}, 3, 2, "delete from LogonInfo where Computer=X'50432DFF'", true},
        {"EmptyText", {"''", "'PC-01'", "null", "X'50432DFF'"}, 3, 0, "delete from LogonInfo where Computer=''", true},
        {"EmptyTextBesideNull", {"''", "'PC-01'", "null"}, 3, 0, "delete from LogonInfo where Computer=''", false},
        // The second lock's user lookup fails: its item shows the project only.
        {"StoppedAtTheLookup", {"''", "'PC-01'"}, 2, 1, "delete from LogonInfo where Computer='PC-01'", false},
    };
    const bool sqlite = GetParam() == quarn::data::Engine::Sqlite;
    // Makes values that look alike distinct: Null reads NULL, empty text reads [], PC-01 reads
    // [PC-01], and bytes read as X with their hex digits. typeof() and hex() are SQLite functions,
    // so other engines get the shorter form.
    const QString shownStored = sqlite
        ? QStringLiteral("select case when Computer is null then 'NULL' when typeof(Computer)='blob' then 'X'||hex(Computer) "
                         "else '['||Computer||']' end from LogonInfo order by ProjID")
        : QStringLiteral("select case when Computer is null then 'NULL' else '['||Computer||']' end from LogonInfo order by ProjID");
    const auto stored = [&] {
        QStringList left;
        for (const auto &row : db->rows(shownStored))
            left << row[0];
        return left;
    };
    for (const auto &c : cases) {
        if (c.needsBytes && !sqlite)
            continue;
        SCOPED_TRACE(c.name);
        db->exec("delete from LogonInfo");
        db->exec("delete from AuditProject");
        if (window())
            window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        host.shownChildren.clear();
        // Lock i gets project id 10 + i and the name A, B, C and so on. The listing sorts by name
        // and stored() by id, so row i of either is lock i and selectedRow can index both.
        for (int i = 0; i < c.computers.size(); ++i) {
            const QString user = QString::fromLatin1(c.name) == QLatin1String("StoppedAtTheLookup") && i == 1 ? tooLargeForALookup
                                                                                                         : QStringLiteral("A01");
            db->exec(QStringLiteral("insert into AuditProject (XMID, XMMC) values (%1, '%2')").arg(10 + i).arg(QChar(u'A' + i)));
            db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values "
                                    "(%1, %2, '%3', '2009-09-22 01:27:05')")
                         .arg(c.computers[i])
                         .arg(10 + i)
                         .arg(user));
        }
        const QStringList before = stored();
        open();
        ASSERT_EQ(list()->count(), c.listed) << "the listing stops at the row that cannot be shown";
        EXPECT_EQ(list()->rowTexts(c.selectedRow)[2], QString()) << "the selected row shows no workstation";
        list()->selectItem(list()->itemAt(c.selectedRow));
        host.answers = {Ok};
        toolbar()->click(QStringLiteral("Delete"));

        ASSERT_GE(host.statements.size(), 1);
        // The removal comes first in the log, ahead of the statements of its reload.
        EXPECT_EQ(host.statements[0], c.expectedStatement);
        QStringList expected = before;
        expected.removeAt(c.selectedRow);
        EXPECT_EQ(stored(), expected) << "only the selected lock goes";
        ASSERT_GE(host.messages.size(), 2u);
        EXPECT_EQ(host.messages[1].text, kDeleted);
        EXPECT_EQ(host.liveObjects(), 0);
    }
}

// Checks the text of the statement itself: the quote inside the name is doubled, so the literal
// does not end after the O.
TEST_P(Removal, TheDeleteStatementQuotesTheNameAsALiteral)
{
    openWith({"O'Brien-PC"});
    select("O'Brien-PC");
    host.answers = {Ok};
    toolbar()->click(QStringLiteral("Delete"));
    ASSERT_GE(host.statements.size(), 1);
    EXPECT_EQ(host.statements[0], QStringLiteral("delete from LogonInfo where Computer='O''Brien-PC'"));
}

TEST_P(Removal, DeletingTheLastLockReloadsToTheEmptyMessage)
{
    openWith({"PC-01"});
    select("PC-01");
    host.answers = {Ok};
    toolbar()->click(QStringLiteral("Delete"));
    // The order matters: the success message comes before the reload, whose empty result then adds
    // the third message.
    EXPECT_EQ(host.messageTexts(), (QStringList{kDeleteQuestion, kDeleted, kNoLocks}));
    EXPECT_EQ(list()->count(), 0);
    EXPECT_TRUE(leftInTable().isEmpty());
}

TEST_P(Removal, AFailingDeleteReportsTheEngineErrorAndLeavesTheList)
{
    openWith({"PC-01", "PC-02"});
    const Rows before = shownRows();
    select("PC-01");
    // Renaming the table makes the engine itself fail on the delete. The name goes back right
    // after the click, because leftInTable() reads the table below.
    db->exec("alter table LogonInfo rename to LogonInfoGone");
    host.answers = {Ok};
    toolbar()->click(QStringLiteral("Delete"));
    db->exec("alter table LogonInfoGone rename to LogonInfo");

    ASSERT_EQ(host.messages.size(), 2u);
    const auto &failure = host.messages[1];
    EXPECT_TRUE(failure.text.startsWith(kDeleteFailed)) << failure.text.toStdString();
    EXPECT_GT(failure.text.size(), kDeleteFailed.size()) << "the engine's description follows";
    // The engine's text should name the missing table. Case is ignored because PostgreSQL folds
    // unquoted names to lower case.
    EXPECT_TRUE(failure.text.contains(QStringLiteral("logoninfo"), Qt::CaseInsensitive)) << failure.text.toStdString();
    EXPECT_EQ(failure.buttons, 16);
    EXPECT_EQ(failure.caption, QStringLiteral("删除信息错误！"));
    // A failure leaves the list as it was, unlike Cancel, which still reloads it.
    EXPECT_EQ(listingsRun(), 0) << "no reload after an error";
    EXPECT_EQ(shownRows(), before);
    EXPECT_EQ(leftInTable(), (QStringList{"PC-01", "PC-02"}));
    EXPECT_EQ(host.liveObjects(), 0);
}

TEST_P(Removal, NoAtTheFirstClearQuestionEndsAtOnce)
{
    openWith({"PC-01"});
    host.answers = {No};
    toolbar()->click(QStringLiteral("Clear"));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, kClearWarning);
    EXPECT_EQ(host.messages[0].buttons, 308);
    EXPECT_EQ(host.messages[0].caption, kClearCaption);
    // No at the first question returns before any statement, whereas Cancel at the second one goes
    // on to the reload.
    EXPECT_TRUE(host.statements.isEmpty());
    EXPECT_EQ(leftInTable(), QStringList{"PC-01"});
}

TEST_P(Removal, YesThenCancelDeletesNothingAndReloads)
{
    openWith({"PC-01"});
    host.answers = {Yes, Cancel};
    toolbar()->click(QStringLiteral("Clear"));
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[1].text, kClearQuestion);
    EXPECT_EQ(host.messages[1].buttons, 1);
    EXPECT_EQ(host.messages[1].caption, kClearCaption);
    // The single listing is the reload; the lock still in the table shows that no delete ran.
    EXPECT_EQ(listingsRun(), 1);
    EXPECT_EQ(leftInTable(), QStringList{"PC-01"});
}

TEST_P(Removal, ClearingRemovesEveryLockAndReloadsToTheEmptyMessage)
{
    openWith({"PC-01", "PC-02", "PC-03"});
    host.answers = {Yes, Ok};
    toolbar()->click(QStringLiteral("Clear"));
    EXPECT_EQ(host.messageTexts(), (QStringList{kClearWarning, kClearQuestion, kCleared, kNoLocks}));
    EXPECT_EQ(host.messages[2].buttons, 64);
    // The text is compared exactly, including the blank at its end and the absence of any
    // condition.
    EXPECT_EQ(host.statements[0], QStringLiteral("delete from LogonInfo "));
    EXPECT_TRUE(leftInTable().isEmpty());
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(host.liveObjects(), 0);
}

TEST_P(Removal, AFailingClearReportsTheErrorWithoutReloading)
{
    openWith({"PC-01"});
    const Rows before = shownRows();
    host.answers = {Yes, Ok};
    // Makes the clear's own delete fail, so the lock must survive. The injected text is fixed,
    // which lets the whole message be compared and not just its start.
    host.failExecuteAt = 1;
    toolbar()->click(QStringLiteral("Clear"));
    ASSERT_EQ(host.messages.size(), 3u);
    EXPECT_EQ(host.messages[2].text, kClearFailed + QString::fromLatin1(fakehost::InjectedErrorText));
    EXPECT_EQ(host.messages[2].buttons, 16);
    EXPECT_EQ(host.messages[2].caption, QStringLiteral("删除锁错误！"));
    EXPECT_EQ(listingsRun(), 0);
    EXPECT_EQ(shownRows(), before);
    EXPECT_EQ(leftInTable(), QStringList{"PC-01"});
}

// TEST_P bodies run only once the suite is instantiated with parameters; this supplies the engines
// that GetParam() returns.
LOGONSPY_ON_EVERY_ENGINE(Removal);
