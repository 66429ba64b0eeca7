// The listing of the manager window: every lock with its project, user, workstation and time,
// the placeholders for missing projects and users, and what a failing lookup or a Null does.
#include "support/enginemoduletest.h"

#include "platform/controls/listview.h"
#include "platform/controls/form.h"
#include "platform/controls/toolbar.h"
#include "quarn/data/sqlformatter.h"

#include <QCoreApplication>

#include <QHeaderView>

using Rows = QList<QStringList>;

namespace {
const QString kNoLocks = QStringLiteral("当前系统没有发生锁！");
const QString kProjectMissing = QStringLiteral("(项目未打开或可能已被删除)");
const QString kUserMissing = QStringLiteral("(该操作员可能已被删除)");
// Compared with the statement as a whole, so spacing counts. The left join keeps locks whose
// project is missing; their XMMC comes back null.
const QString kListing = QStringLiteral(
    "select LogonInfo.*,AuditProject.XMMC from LogonInfo left join AuditProject on LogonInfo.ProjID=AuditProject.XMID "
    "order by AuditProject.XMMC");
} // namespace

class Listing : public EngineModuleTest
{
protected:
    void SetUp() override
    {
        EngineModuleTest::SetUp();
        // A skip in the base SetUp() ends only that function, so this one has to stop by itself
        // before it uses the database.
        if (IsSkipped())
            return;
        db->exec("insert into AuditProject (XMID, XMMC) values (1, '2023年度审计'), (2, '工资审计'), (3, 'Zeta')");
        // O'Brien needs its quote doubled in the lookup; B02 has no name, to show what a null part
        // leaves.
        db->exec("insert into Operator (CZYID, CZYMC, CZYDM) values ('A01', '张三', 'zs'), ('O''Brien', 'Pat', 'ob'),"
                 " ('B02', null, 'ls'), ('1e3', '指数', 'ex')");
        db->exec("insert into edustudents (ID, name, academy) values (12, '李四', '会计学院'), (13, '王五', null),"
                 " (1000, '千', '理学院')");
    }

    // The arguments go into the statement as SQL text, so the caller writes the quotes of a string
    // itself and can pass null or a bare number.
    void addLock(const QString &computer, const QString &projId, const QString &userId, const QString &time)
    {
        db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values (%1, %2, %3, %4)")
                     .arg(computer, projId, userId, time));
    }
};

TEST_P(Listing, ShowsEachLockWithProjectUserWorkstationAndTime)
{
    addLock("'PC-01'", "2", "'A01'", "'2009-09-22 01:27:05'");
    addLock("'PC-02'", "1", "'12'", "'2024-02-29 23:59:59'");
    addLock("'PC-03'", "3", "'O''Brien'", "'2010-01-02 03:04:05'");
    addLock("'PC-04'", "1", "'B02'", "'2011-11-11 11:11:11'");
    addLock("'PC-05'", "3", "'13'", "'2012-12-12 12:12:12'");
    addLock("'PC-06'", "2", "'nobody'", "'2013-01-01 00:00:00'");
    open();
    toolbar()->click(QStringLiteral("Refresh"));

    EXPECT_TRUE(host.messages.empty());
    ASSERT_FALSE(host.statements.isEmpty());
    EXPECT_EQ(host.statements[0], kListing);
    EXPECT_EQ(host.statements.size(), 7) << "one lookup per row";
    // The text '12' is looked up as the student number 12 without quotes, and the quote in O'Brien
    // is doubled. The blank at the end belongs to both statements.
    EXPECT_TRUE(host.statements.contains(QStringLiteral("select name,academy from edustudents where ID=12 ")));
    EXPECT_TRUE(host.statements.contains(QStringLiteral("select CZYMC,CZYDM from Operator where CZYID='O''Brien' ")));

    // Ordered by project name, as the database sorts it; rows of one project in the engine's order.
    Rows shown = shownRows();
    ASSERT_EQ(shown.size(), 6);
    // Sorting by workstation (column 2) takes the engine's collation of the project names out of
    // the comparison.
    std::stable_sort(shown.begin(), shown.end(), [](const QStringList &a, const QStringList &b) { return a[2] < b[2]; });
    // An operator shows as CZYDM(CZYMC) and a student as academy(name). A null part becomes empty
    // while the brackets stay, hence ls() for B02 and (王五) for student 13.
    const Rows expected = {
        {"工资审计", "zs(张三)", "PC-01", "2009-09-22 01:27:05"},
        {"2023年度审计", "会计学院(李四)", "PC-02", "2024-02-29 23:59:59"},
        {"Zeta", "ob(Pat)", "PC-03", "2010-01-02 03:04:05"},
        {"2023年度审计", "ls()", "PC-04", "2011-11-11 11:11:11"},
        {"Zeta", "(王五)", "PC-05", "2012-12-12 12:12:12"},
        {"工资审计", kUserMissing, "PC-06", "2013-01-01 00:00:00"},
    };
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(host.liveObjects(), 0);
}

// Each row's texts are its own, whatever the rows before it showed: found and missing users,
// longer and shorter names, one after another.
TEST_P(Listing, EachRowShowsItsOwnTextsWhateverTheRowBeforeShowed)
{
    // Found and missing users are mixed, and ghost comes twice in a row, so a text carried over
    // from the row before would show in the comparison.
    const char *users[] = {"'12'", "'nobody'", "'B02'", "'A01'", "'12'", "'ghost'", "'ghost'", "'1000'"};
    const int count = int(std::size(users));
    for (int i = 0; i < count; ++i) {
        // Each lock gets a project of its own, P11 to P18. The two-digit names sort in the order
        // of i, so the listing's order is known and the rows need no sorting here. The numbers
        // stay clear of projects 1 to 3 made in SetUp().
        db->exec(QStringLiteral("insert into AuditProject (XMID, XMMC) values (%1, 'P%1')").arg(11 + i));
        // For i = 2 the arguments are 12, 3 and 2, which gives 2012-03-12 02:13:02. With i up to
        // 7, month, day and minute stay in range.
        addLock(QStringLiteral("'PC-%1'").arg(i), QString::number(11 + i), QLatin1String(users[i]),
                QStringLiteral("'20%1-0%2-1%3 0%3:1%2:0%3'").arg(10 + i).arg(1 + i).arg(i % 10));
    }
    open();
    EXPECT_TRUE(host.messages.empty());
    const QString shown[] = {"会计学院(李四)", kUserMissing, "ls()", "zs(张三)", "会计学院(李四)", kUserMissing, kUserMissing, "理学院(千)"};
    Rows expected;
    for (int i = 0; i < count; ++i)
        expected.push_back({QStringLiteral("P%1").arg(11 + i), shown[i], QStringLiteral("PC-%1").arg(i),
                            QStringLiteral("20%1-0%2-1%3 0%3:1%2:0%3").arg(10 + i).arg(1 + i).arg(i % 10)});
    EXPECT_EQ(shownRows(), expected);
    EXPECT_EQ(kUserMissing, QStringLiteral("(该操作员可能已被删除)"));
}

TEST_P(Listing, AnEmptyTableEmptiesTheListAndSaysSo)
{
    addLock("'PC-01'", "1", "'A01'", "'2009-09-22 01:27:05'");
    open();
    ASSERT_EQ(list()->count(), 1);
    db->exec("delete from LogonInfo");
    toolbar()->click(QStringLiteral("Refresh"));
    EXPECT_EQ(list()->count(), 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, kNoLocks);
    EXPECT_EQ(host.messages[0].buttons, 64);
    EXPECT_FALSE(host.messages[0].caption);
}

TEST_P(Listing, ALockOfAMissingProjectShowsThePlaceholder)
{
    // Project 99 does not exist and a null ProjID matches nothing in the join, so both locks come
    // back with a null XMMC.
    addLock("'PC-01'", "99", "'A01'", "'2009-09-22 01:27:05'");
    addLock("'PC-02'", "null", "'A01'", "'2009-09-22 01:27:05'");
    addLock("'PC-03'", "2", "'A01'", "'2009-09-22 01:27:05'");
    open();
    toolbar()->click(QStringLiteral("Refresh"));
    QStringList projects;
    for (const auto &row : shownRows())
        projects << row[0];
    // Where the nulls go is the engine's choice; the database's order is kept either way.
    const QStringList nullsFirst = {kProjectMissing, kProjectMissing, "工资审计"};
    const QStringList nullsLast = {"工资审计", kProjectMissing, kProjectMissing};
    // In ascending order SQLite puts nulls first and PostgreSQL puts them last.
    EXPECT_EQ(projects, GetParam() == quarn::data::Engine::Sqlite ? nullsFirst : nullsLast);
}

struct UserIdCase
{
    const char *name;
    const char *sqlValue;  // as written into UserID
    const char16_t *shown; // the user column, or nullptr when the row fails with a message
};

// The user lookup decides student or operator by the value; it never shows a different person.
TEST_F(ModuleTest, UserIdentifiersAreLookedUpExactly)
{
    // Whole numbers count as students, blanks around them and a zero fraction included: '12.0'
    // finds student 12. Exponent and hex forms are taken as operator ids. A fraction such as 12.5
    // is refused rather than rounded to another student, as is 99999999999, which lies beyond
    // 2147483647.
    const UserIdCase cases[] = {
        {"StudentNumber", "12", u"会计学院(李四)"},
        {"StudentText", "'12'", u"会计学院(李四)"},
        {"BlanksAround", "' 12 '", u"会计学院(李四)"},
        {"WholeRealText", "'12.0'", u"会计学院(李四)"},
        {"Operator", "'A01'", u"zs(张三)"},
        {"ExponentIsAnOperatorId", "'1e3'", u"ex(指数)"},
        {"HexIsAnOperatorId", "'0x10'", u"(该操作员可能已被删除)"},
        {"EmptyText", "''", u"(该操作员可能已被删除)"},
        {"UnknownStudent", "'77'", u"(该操作员可能已被删除)"},
        {"Fraction", "'12.5'", nullptr},
        {"Beyond32Bits", "'99999999999'", nullptr},
        {"Null", "null", nullptr},
    };
    for (auto engine : TestDatabase::engines()) {
        if (!TestDatabase::unavailableReason(engine).isEmpty())
            continue;
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + quarn::data::engineName(engine).toStdString());
            host.reset();
            host.userId = AdministratorId;
            // A database of its own for each case keeps the table at one lock, which the count of
            // 1 below relies on.
            TestDatabase db(engine);
            db.exec("insert into Operator (CZYID, CZYMC, CZYDM) values ('A01', '张三', 'zs'), ('1e3', '指数', 'ex')");
            // Students 1000 and 0 are there to be found wrongly: '1e3' read as a number would show
            // the first, and '' read as zero the second.
            db.exec("insert into edustudents (ID, name, academy) values (12, '李四', '会计学院'), (1000, '千', '理学院'),"
                    " (0, '零', 'x')");
            db.exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values "
                                   "('PC', 1, %1, '2009-09-22 01:27:05')")
                        .arg(QLatin1String(c.sqlValue)));
            host.database = db.provider()->connection();
            host.formatter = quarn::data::SqlFormatter::create();
            command();
            ASSERT_EQ(list()->count(), 1);
            if (c.shown) {
                EXPECT_TRUE(host.messages.empty()) << host.messageTexts().join(" | ").toStdString();
                EXPECT_EQ(list()->rowTexts(0)[1], QString::fromUtf16(c.shown));
            } else {
                ASSERT_EQ(host.messages.size(), 1u);
                EXPECT_FALSE(host.messages[0].text.isEmpty());
                EXPECT_EQ(host.messages[0].buttons, 0);
                // The row is already in the list when its user is looked up, so a failure leaves
                // it there with an empty user column.
                EXPECT_EQ(list()->rowTexts(0)[1], QString()) << "no name is shown for the failing row";
            }
            window()->close();
            // The test runs no event loop, so a deletion put off by the close is carried out here,
            // before `db` goes away and the next case opens its window.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

TEST_P(Listing, AFailingLookupStopsTheListWithItsDescription)
{
    for (int i = 1; i <= 5; ++i)
        addLock(QStringLiteral("'PC-0%1'").arg(i), "1", "'A01'", QStringLiteral("'2009-09-2%1 01:27:05'").arg(i));
    open();
    host.failExecuteAt = 4; // the listing, then the lookups of rows 1, 2 and 3
    toolbar()->click(QStringLiteral("Refresh"));

    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, QString::fromLatin1(fakehost::InjectedErrorText));
    EXPECT_EQ(host.messages[0].buttons, 0);
    EXPECT_FALSE(host.messages[0].caption);
    const Rows shown = shownRows();
    ASSERT_EQ(shown.size(), 3);
    // The rows come in the order the engine reads them (the listing has no order), so the two
    // before the failing one are whichever locks the server gave first, each shown whole.
    for (int r = 0; r < 2; ++r) {
        const QString computer = shown[r].value(2);
        ASSERT_TRUE(computer.startsWith(QLatin1String("PC-0"))) << computer.toStdString();
        // The digit that ends the workstation also ends the day, so PC-03 must come with
        // 2009-09-23. This ties the time to its own lock whichever lock came first.
        EXPECT_EQ(shown[r], (QStringList{"2023年度审计", "zs(张三)", computer, QStringLiteral("2009-09-2%1 01:27:05").arg(computer.back())}));
    }
    EXPECT_NE(shown[0][2], shown[1][2]);
    EXPECT_EQ(shown[2], (QStringList{"2023年度审计", "", "", ""})) << "the failing row keeps what it had";
    EXPECT_EQ(host.liveObjects(), 0);
}

TEST_P(Listing, ANullWorkstationOrTimeEndsTheListWithAMessage)
{
    addLock("null", "1", "'A01'", "'2009-09-22 01:27:05'");
    open();
    toolbar()->click(QStringLiteral("Refresh"));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, QStringLiteral("Invalid use of Null"));
    // The columns are filled from left to right, and the null workstation stops the row before its
    // time, which is left empty although the lock has one.
    EXPECT_EQ(shownRows(), (Rows{{"2023年度审计", "zs(张三)", "", ""}}));

    db->exec("delete from LogonInfo");
    addLock("'PC-01'", "1", "'A01'", "null");
    host.messages.clear();
    toolbar()->click(QStringLiteral("Refresh"));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, QStringLiteral("Invalid use of Null"));
    EXPECT_EQ(shownRows(), (Rows{{"2023年度审计", "zs(张三)", "PC-01", ""}}));
}

TEST_P(Listing, AFailingListingQueryLeavesThePreviousList)
{
    addLock("'PC-01'", "1", "'A01'", "'2009-09-22 01:27:05'");
    addLock("'PC-02'", "2", "'12'", "'2009-09-22 01:27:06'");
    open();
    const Rows before = shownRows();
    ASSERT_EQ(before.size(), 2);

    // Execute 1 is the listing query itself, so the failure comes before any row is read. The rows
    // shown must stay, which means the list may be emptied only after the query has succeeded.
    host.failExecuteAt = 1;
    toolbar()->click(QStringLiteral("Refresh"));
    EXPECT_EQ(host.messageTexts(), QStringList{QString::fromLatin1(fakehost::InjectedErrorText)});
    EXPECT_EQ(shownRows(), before);

    // A real engine error: its own description reaches the user.
    db->exec("drop table AuditProject");
    host.messages.clear();
    toolbar()->click(QStringLiteral("Refresh"));
    ASSERT_EQ(host.messages.size(), 1u);
    // The statement writes AuditProject without quotes, which PostgreSQL folds to lower case and
    // SQLite does not, so the case is ignored.
    EXPECT_TRUE(host.messages[0].text.contains(QStringLiteral("auditproject"), Qt::CaseInsensitive))
        << host.messages[0].text.toStdString();
    EXPECT_EQ(shownRows(), before);
    EXPECT_EQ(host.liveObjects(), 0);
}

TEST_P(Listing, ARefreshKeepsTheChosenSortOrder)
{
    // The latest time first gives PC-A, PC-B, PC-C, which differs from the order of insertion (B,
    // C, A).
    addLock("'PC-B'", "1", "'A01'", "'2009-09-22 01:27:05'");
    addLock("'PC-C'", "2", "'A01'", "'2008-09-22 01:27:05'");
    addLock("'PC-A'", "3", "'A01'", "'2010-09-22 01:27:05'");
    open();
    emit list()->header()->sectionClicked(3); // the time column, ascending
    emit list()->header()->sectionClicked(3); // descending
    toolbar()->click(QStringLiteral("Refresh"));
    EXPECT_TRUE(list()->sorted());
    // Key 3 is the column clicked, and order 1 the descending one that the second click set.
    EXPECT_EQ(list()->sortKey(), 3);
    EXPECT_EQ(list()->sortOrder(), 1);
    // Sorted once the refresh is over and control is back in the event loop.
    QCoreApplication::sendPostedEvents();
    QStringList computers;
    for (const auto &row : shownRows())
        computers << row[2];
    EXPECT_EQ(computers, (QStringList{"PC-A", "PC-B", "PC-C"}));
}

LOGONSPY_ON_EVERY_ENGINE(Listing);
