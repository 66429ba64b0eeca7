// The host's lock status window as an administrator uses it, offscreen on a real database: quarn
// processes left running or killed, a row of an older host, the administrator's own host; the
// states, the count line, the filter, the removal of exactly the selected dead locks with the
// journal, the keys and names a keyboard or screen-reader user relies on; and the user of a
// host whose lock an administrator removed, told so once.
#include "boxanswerer.h"
#include "beatinghostsfixture.h"

#include "quarn/app/host/mainwindow.h"
#include "quarn/app/locks/hostliveness.h"
#include "quarn/app/locks/locktable.h"
#include "quarn/app/lockview/lockstatuswindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTest>

namespace {

using quarn::data::Engine;
using quarn::lockview::LockStatusWindow;

const QString AdminComputer = QStringLiteral("管理机-PC00");

class LockStatusWindowTest : public BeatingHostsFixture
{
protected:

    void startLive(const QString &computer) { processes.push_back(startProcess(QStringLiteral("A01"), computer, 1)); }
    void startKilled(const QString &computer)
    {
        auto p = startProcess(QStringLiteral("A01"), computer, 1);
        p->kill();
        p->waitForFinished(10000);
    }
    void addOlderHostsRow(const QString &computer)
    {
        db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('%1', 1, 'A01', '2024-05-01 08:00:00')")
                     .arg(computer));
    }

    // The administrator's host with the window opened from the menu.
    LockStatusWindow *openAsAdministrator()
    {
        admin = &startHost(AdministratorId, AdminComputer);
        auto *action = admin->mainWindow()->findChild<QAction *>(QStringLiteral("actionLockStatus"));
        EXPECT_NE(action, nullptr);
        if (!action)
            return nullptr;
        EXPECT_TRUE(action->isEnabled());
        action->trigger();
        window = admin->lockStatusWindow();
        EXPECT_NE(window, nullptr);
        if (!window)
            return nullptr;
        // The window's keys work while it has the focus in the active frame.
        QApplication::setActiveWindow(admin->mainWindow());
        EXPECT_TRUE(QTest::qWaitForWindowActive(admin->mainWindow()));
        list()->setFocus();
        return window;
    }
    template<class W>
    W *control(const char *name) const
    {
        W *w = window->findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTableView *list() const { return control<QTableView>("lockList"); }
    // A key pressed in the list as the user does it: in the active frame (a message box that
    // closed may have left no window active offscreen).
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QApplication::setActiveWindow(admin->mainWindow());
        list()->setFocus();
        QTest::keyClick(list(), key, modifiers);
    }
    QString statusLine() const { return control<QLabel>("statusLine")->text(); }

    // Computer -> shown row texts, as the list shows them now.
    QMap<QString, QStringList> shown() const
    {
        QMap<QString, QStringList> rows;
        const QAbstractItemModel *m = list()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList texts;
            for (int c = 0; c < m->columnCount(); ++c)
                texts << m->index(r, c).data().toString();
            rows.insert(texts[quarn::lockview::ComputerColumn], texts);
        }
        return rows;
    }
    QString stateShown(const QString &computer) const { return shown().value(computer).value(quarn::lockview::StateColumn); }

    // Presses F5 until every computer shows its state (a killed host's session or process may
    // take a moment to be gone).
    void refreshUntil(const QMap<QString, QString> &states)
    {
        const QDeadlineTimer deadline(15000);
        for (;;) {
            press(Qt::Key_F5);
            bool all = true;
            for (auto it = states.cbegin(); it != states.cend(); ++it)
                all = all && stateShown(it.key()) == it.value();
            if (all || deadline.hasExpired())
                break;
            QTest::qWait(100);
        }
        for (auto it = states.cbegin(); it != states.cend(); ++it)
            EXPECT_EQ(stateShown(it.key()), it.value()) << it.key().toStdString();
    }
    void selectComputers(const QStringList &computers)
    {
        list()->clearSelection();
        const QAbstractItemModel *m = list()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (computers.contains(m->index(r, quarn::lockview::ComputerColumn).data().toString()))
                list()->selectionModel()->select(m->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QStringList lockedComputers() const
    {
        QStringList computers;
        for (const QStringList &row : locks())
            computers << row[0];
        return computers;
    }
    // The removals journalled as this window's, each as the delete of the one host key whose
    // locks it lists (on SQLite from this workstation; on PostgreSQL the server records the
    // client's address).
    QStringList journalledRemovals() const
    {
        QStringList statements;
        const QString from = engine() == Engine::Sqlite ? AdminComputer : QStringLiteral("127.0.0.1");
        for (const QStringList &row : db->rows(QStringLiteral("select distinct j.EntryID, l.HostKey from ChangeJournal j "
                                                              "join ChangeJournalLock l on l.EntryID = j.EntryID "
                                                              "where j.ModuleName = '%1' and j.Computer = '%2' order by 1")
                                                   .arg(LockStatusWindow::JournalName, from)))
            statements << quarn::locktable::removalStatement(row[1]);
        return statements;
    }
    QString keyOf(const QString &computer) const
    {
        return db->rows(QStringLiteral("select HostKey from LogonInfo where Computer = '%1'").arg(computer)).value(0).value(0);
    }

    quarn::Host *admin = nullptr;
    LockStatusWindow *window = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Engines, LockStatusWindowTest, ::testing::ValuesIn(TestDatabase::engines()), TestDatabase::paramName);

TEST_P(LockStatusWindowTest, ShowsEachLocksStateWithItsReasonCountsThemAndFilters)
{
    startLive(QStringLiteral("WS-LIVE"));
    startKilled(QStringLiteral("WS-KILLED"));
    addOlderHostsRow(QStringLiteral("WS-OLD"));
    ASSERT_NE(openAsAdministrator(), nullptr);
    refreshUntil({{QStringLiteral("WS-LIVE"), QStringLiteral("在线")},
                  {QStringLiteral("WS-KILLED"), QStringLiteral("垃圾锁")},
                  {QStringLiteral("WS-OLD"), QStringLiteral("未知")},
                  {AdminComputer, QStringLiteral("在线")}});

    const auto rows = shown();
    ASSERT_EQ(rows.size(), 4);
    using namespace quarn::lockview;
    for (const QStringList &row : rows) {
        EXPECT_FALSE(row[ReasonColumn].isEmpty()) << row.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(row[ProjectColumn], QStringLiteral("预算执行审计"));
    }
    EXPECT_EQ(rows[QStringLiteral("WS-OLD")][ReasonColumn], QStringLiteral("没有存活信息"));
    EXPECT_EQ(rows[QStringLiteral("WS-OLD")][UserColumn], QStringLiteral("A01 张伟"));
    EXPECT_EQ(rows[QStringLiteral("WS-OLD")][LoginTimeColumn], QStringLiteral("2024-05-01 08:00:00"));
    EXPECT_EQ(rows[QStringLiteral("WS-OLD")][SilenceColumn], QStringLiteral("—"));
    EXPECT_TRUE(rows[QStringLiteral("WS-KILLED")][ReasonColumn].contains(QStringLiteral("已结束")))
        << rows[QStringLiteral("WS-KILLED")][ReasonColumn].toStdString();
    // A running host renews its heartbeat every second: it has been silent for a few seconds at most.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d 秒$")).match(rows[QStringLiteral("WS-LIVE")][SilenceColumn]).hasMatch())
        << (rows[QStringLiteral("WS-LIVE")][SilenceColumn]).toStdString();

    // Every row's tooltip has its whole texts, the long reason among them.
    const QAbstractItemModel *m = list()->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        const QString tip = m->index(r, ComputerColumn).data(Qt::ToolTipRole).toString();
        EXPECT_TRUE(tip.contains(m->index(r, ReasonColumn).data().toString())) << (tip).toStdString();
        EXPECT_TRUE(tip.contains(m->index(r, ProjectColumn).data().toString())) << (tip).toStdString();
    }

    const QRegularExpression countLine(QStringLiteral("^共 4 个登录锁：在线 2 个，垃圾锁 1 个，未知 1 个；显示 (\\d+) 个。"
                                                      "读取于 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    auto match = countLine.match(statusLine());
    ASSERT_TRUE(match.hasMatch()) << (statusLine()).toStdString();
    EXPECT_EQ(match.captured(1), QStringLiteral("4"));

    // Filters: text in any column and any letter case, state, and both together.
    struct Filter
    {
        const char16_t *text;
        int stateIndex; // 0 all, 1 在线, 2 垃圾锁, 3 未知
        QStringList computers;
    } const filters[] = {
        {u"ws-", 0, {QStringLiteral("WS-KILLED"), QStringLiteral("WS-LIVE"), QStringLiteral("WS-OLD")}},
        {u"没有存活", 0, {QStringLiteral("WS-OLD")}},
        {u"", 1, {QStringLiteral("WS-LIVE"), AdminComputer}},
        {u"", 2, {QStringLiteral("WS-KILLED")}},
        {u"WS-", 1, {QStringLiteral("WS-LIVE")}},
        {u"nothing like this", 0, {}},
        {u"", 0, {QStringLiteral("WS-KILLED"), QStringLiteral("WS-LIVE"), QStringLiteral("WS-OLD"), AdminComputer}},
    };
    for (const Filter &f : filters) {
        const QString text = QString::fromUtf16(f.text);
        control<QLineEdit>("filterEdit")->setText(text);
        control<QComboBox>("stateFilter")->setCurrentIndex(f.stateIndex);
        QStringList computers = shown().keys();
        computers.sort();
        EXPECT_EQ(computers, f.computers) << text.toStdString() << " / " << f.stateIndex;
        match = countLine.match(statusLine());
        ASSERT_TRUE(match.hasMatch()) << (statusLine()).toStdString(); // the count is of all locks, the shown ones apart
        EXPECT_EQ(match.captured(1).toInt(), f.computers.size()) << text.toStdString();
    }

    // A failed reading keeps the rows and says what to do.
    db->exec(QStringLiteral("alter table LogonInfo rename to LogonInfoAway"));
    press(Qt::Key_F5);
    EXPECT_TRUE(statusLine().startsWith(QStringLiteral("无法读取登录锁："))) << (statusLine()).toStdString();
    EXPECT_TRUE(statusLine().contains(QStringLiteral("请检查数据库连接后按 F5 重试"))) << (statusLine()).toStdString();
    EXPECT_EQ(shown().size(), 4);
    db->exec(QStringLiteral("alter table LogonInfoAway rename to LogonInfo"));
}

TEST_P(LockStatusWindowTest, RemovesExactlyTheSelectedDeadLocksJournalledAndRefusesTheOthersWithTheirReasons)
{
    startLive(QStringLiteral("WS-LIVE"));
    startKilled(QStringLiteral("WS-KILL-1"));
    startKilled(QStringLiteral("WS-KILL-2"));
    startKilled(QStringLiteral("WS-KILL-3")); // dead too, but not selected
    addOlderHostsRow(QStringLiteral("WS-OLD"));
    const QString key1 = keyOf(QStringLiteral("WS-KILL-1")), key2 = keyOf(QStringLiteral("WS-KILL-2"));
    ASSERT_NE(openAsAdministrator(), nullptr);
    refreshUntil({{QStringLiteral("WS-KILL-1"), QStringLiteral("垃圾锁")},
                  {QStringLiteral("WS-KILL-2"), QStringLiteral("垃圾锁")},
                  {QStringLiteral("WS-KILL-3"), QStringLiteral("垃圾锁")},
                  {QStringLiteral("WS-LIVE"), QStringLiteral("在线")},
                  {QStringLiteral("WS-OLD"), QStringLiteral("未知")}});
    const QStringList everyLock = lockedComputers();
    ASSERT_EQ(everyLock.size(), 6);

    // Live and unknown alone: refused with their reasons, nothing asked, nothing removed.
    selectComputers({QStringLiteral("WS-LIVE"), QStringLiteral("WS-OLD")});
    {
        BoxAnswerer answerer({QStringLiteral("确定")});
        press(Qt::Key_Delete);
        ASSERT_EQ(answerer.seen().size(), 1u);
        const QString text = answerer.seen()[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("所选的 2 个登录锁都不是已证实的垃圾锁，未清除任何锁。"))) << (text).toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("计算机 WS-LIVE，用户 A01 张伟：在线（"))) << (text).toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("计算机 WS-OLD，用户 A01 张伟：未知（没有存活信息）"))) << (text).toStdString();
    }
    EXPECT_EQ(lockedComputers(), everyLock);

    // Two dead, one live, one unknown selected: the question names the two and the two it keeps;
    // No (the default) removes nothing.
    selectComputers({QStringLiteral("WS-KILL-1"), QStringLiteral("WS-KILL-2"), QStringLiteral("WS-LIVE"), QStringLiteral("WS-OLD")});
    {
        BoxAnswerer answerer({QStringLiteral("否(N)")});
        control<QAbstractButton>("clearGarbageButton")->click();
        ASSERT_EQ(answerer.seen().size(), 1u);
        const auto &asked = answerer.seen()[0];
        EXPECT_TRUE(asked.text.startsWith(QStringLiteral("确定要清除以下 2 个垃圾锁吗？"))) << (asked.text).toStdString();
        for (const char *c : {"WS-KILL-1", "WS-KILL-2"})
            EXPECT_TRUE(asked.text.contains(QStringLiteral("计算机 %1，用户 A01 张伟\n").arg(QLatin1String(c)))) << (asked.text).toStdString();
        EXPECT_FALSE(asked.text.contains(QStringLiteral("WS-KILL-3"))) << (asked.text).toStdString();
        EXPECT_TRUE(asked.text.contains(QStringLiteral("以下 2 个所选登录锁不是已证实的垃圾锁，不会清除"))) << (asked.text).toStdString();
        EXPECT_TRUE(asked.text.contains(QStringLiteral("计算机 WS-LIVE，用户 A01 张伟：在线（"))) << (asked.text).toStdString();
        EXPECT_EQ(asked.title, QStringLiteral("清除所选垃圾锁"));
        EXPECT_EQ(asked.buttons, (QStringList{QStringLiteral("否(N)"), QStringLiteral("是(Y)")}));
        EXPECT_EQ(asked.defaultButton, QStringLiteral("否(N)"));
    }
    EXPECT_EQ(lockedComputers(), everyLock);
    EXPECT_TRUE(journalledRemovals().isEmpty());

    // Yes removes exactly the two, journals each once as this window on this workstation.
    {
        BoxAnswerer answerer({QStringLiteral("是(Y)"), QStringLiteral("确定")});
        press(Qt::Key_Delete);
        ASSERT_EQ(answerer.seen().size(), 2u);
        EXPECT_EQ(answerer.seen()[1].text, QStringLiteral("已清除 2 个垃圾锁。"));
    }
    QStringList left = everyLock;
    left.removeAll(QStringLiteral("WS-KILL-1"));
    left.removeAll(QStringLiteral("WS-KILL-2"));
    EXPECT_EQ(lockedComputers(), left);
    QStringList journalled = journalledRemovals();
    journalled.sort();
    QStringList expected{quarn::locktable::removalStatement(key1), quarn::locktable::removalStatement(key2)};
    expected.sort();
    EXPECT_EQ(journalled, expected);
    // The list was read again: the removed ones are gone from it, the count says so.
    EXPECT_FALSE(shown().contains(QStringLiteral("WS-KILL-1")));
    EXPECT_TRUE(statusLine().startsWith(QStringLiteral("共 4 个登录锁：在线 2 个，垃圾锁 1 个，未知 1 个"))) << (statusLine()).toStdString();

    // The list's pop-up menu offers the same removal: nothing selected, told what to do.
    EXPECT_EQ(list()->contextMenuPolicy(), Qt::ActionsContextMenu);
    QStringList items;
    for (QAction *a : list()->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("刷新\tF5"), QStringLiteral("清除所选垃圾锁\tDelete"), QStringLiteral("复制所选")}));
    list()->clearSelection();
    BoxAnswerer answerer({QStringLiteral("确定")});
    window->findChild<QAction *>(QStringLiteral("menuClearGarbage"))->trigger();
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_TRUE(answerer.seen()[0].text.startsWith(QStringLiteral("请先在列表中选择要清除的垃圾锁"))) << (answerer.seen()[0].text).toStdString();
    EXPECT_EQ(lockedComputers(), left);
}

TEST_P(LockStatusWindowTest, KeyboardAndScreenReaderReachEveryControlAndCopyGivesTabSeparatedRows)
{
    addOlderHostsRow(QStringLiteral("WS-OLD"));
    ASSERT_NE(openAsAdministrator(), nullptr);

    // Every control the user works with has a name on the accessibility bus and takes focus by Tab.
    const QStringList tabStops{QStringLiteral("filterEdit"),        QStringLiteral("stateFilter"),
                               QStringLiteral("lockList"),          QStringLiteral("refreshButton"),
                               QStringLiteral("autoRefreshCheck"),  QStringLiteral("clearGarbageButton"),
                               QStringLiteral("copyButton"),        QStringLiteral("closeButton")};
    for (const QString &name : tabStops + QStringList{QStringLiteral("autoRefreshSeconds"), QStringLiteral("statusLine")}) {
        QWidget *w = window->findChild<QWidget *>(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        EXPECT_FALSE(w->accessibleName().isEmpty()) << name.toStdString();
    }
    control<QLineEdit>("filterEdit")->setFocus();
    QStringList reached;
    for (int i = 0; i < 12 && reached.size() < tabStops.size() && QApplication::focusWidget(); ++i) {
        const QString name = QApplication::focusWidget()->objectName();
        if (tabStops.contains(name) && !reached.contains(name))
            reached << name;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(reached, tabStops);

    // Delete in the filter field edits the text; it asks nothing.
    {
        auto *filter = control<QLineEdit>("filterEdit");
        filter->setText(QStringLiteral("WS"));
        filter->setFocus();
        filter->setCursorPosition(0);
        BoxAnswerer answerer({QStringLiteral("确定")});
        QTest::keyClick(filter, Qt::Key_Delete);
        QTest::qWait(100);
        EXPECT_EQ(filter->text(), QStringLiteral("S"));
        EXPECT_TRUE(answerer.seen().empty());
        filter->clear();
    }

    // Auto refresh is off until switched on, then reads every N seconds.
    EXPECT_FALSE(control<QCheckBox>("autoRefreshCheck")->isChecked());
    control<QSpinBox>("autoRefreshSeconds")->setValue(2);
    control<QCheckBox>("autoRefreshCheck")->setChecked(true);
    addOlderHostsRow(QStringLiteral("WS-LATER"));
    const QDeadlineTimer deadline(6000);
    while (!shown().contains(QStringLiteral("WS-LATER")) && !deadline.hasExpired())
        QTest::qWait(100);
    EXPECT_TRUE(shown().contains(QStringLiteral("WS-LATER")));
    control<QCheckBox>("autoRefreshCheck")->setChecked(false);

    // Ctrl+C in the list: the header and the selected rows, tab-separated, in the list's order.
    selectComputers({QStringLiteral("WS-OLD"), AdminComputer});
    QApplication::clipboard()->clear();
    press(Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << (QApplication::clipboard()->text()).toStdString();
    EXPECT_EQ(lines[0], quarn::lockview::LockStatusModel::headerTexts().join(QLatin1Char('\t')));
    QStringList computers;
    for (const QString &line : lines.mid(1)) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), quarn::lockview::ColumnCount) << (line).toStdString();
        computers << cells[quarn::lockview::ComputerColumn];
    }
    EXPECT_EQ(computers, (QStringList{AdminComputer, QStringLiteral("WS-OLD")})); // newest first

    // Esc closes the window and its frame.
    press(Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(admin->lockStatusWindow(), nullptr);
    EXPECT_EQ(childWindows(*admin), 0);
}

TEST_P(LockStatusWindowTest, OnlyTheAdministratorMayOpenIt)
{
    auto &host = startHost(QStringLiteral("A01"), QStringLiteral("WS-1"));
    auto *action = host.mainWindow()->findChild<QAction *>(QStringLiteral("actionLockStatus"));
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(action->isEnabled());
    BoxAnswerer answerer({QStringLiteral("确定")});
    host.runCommand(QStringLiteral("locks")); // the host's command, as --command sends it
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("只有管理员可以查看登录锁状态。请以管理员身份登录后再打开。"));
    EXPECT_EQ(host.lockStatusWindow(), nullptr);
    EXPECT_EQ(childWindows(host), 0);
}

TEST_P(LockStatusWindowTest, AHostWhoseLockWasRemovedTellsItsUserOnceAndDoesNotTakeItAgain)
{
    auto &host = startHost(QStringLiteral("A01"), QStringLiteral("WS-1"));
    // Whose session it is, as the logon manager shows users.
    const auto *session = host.mainWindow()->findChild<QLabel *>(QStringLiteral("sessionLabel"));
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->text().contains(QStringLiteral("用户：zhangwei(张伟)"))) << (session->text()).toStdString();
    ASSERT_EQ(lockedComputers(), QStringList{QStringLiteral("WS-1")});

    BoxAnswerer answerer({QStringLiteral("确定")});
    db->exec(QStringLiteral("delete from LogonInfo where Computer = 'WS-1'")); // as an administrator would
    const QDeadlineTimer deadline(10000);
    while (answerer.seen().empty() && !deadline.hasExpired())
        QTest::qWait(50);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_TRUE(answerer.seen()[0].text.startsWith(QStringLiteral("您的登录锁已被管理员清除。"))) << (answerer.seen()[0].text).toStdString();
    EXPECT_TRUE(answerer.seen()[0].text.contains(QStringLiteral("重新登录"))) << (answerer.seen()[0].text).toStdString();
    EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Warning);
    const auto *notice = host.mainWindow()->findChild<QLabel *>(QStringLiteral("noticeLabel"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("您的登录锁已被管理员清除"))) << (notice->text()).toStdString();
    EXPECT_TRUE(host.hostLiveness()->lockGone());

    // Further beats neither tell again nor write the lock again.
    QTest::qWait(3 * HeartbeatSeconds * 1000);
    EXPECT_EQ(answerer.seen().size(), 1u);
    EXPECT_TRUE(lockedComputers().isEmpty());
    EXPECT_TRUE(notice->isVisible());
}

} // namespace

namespace {
TEST_P(LockStatusWindowTest, AHostThatLostItsSessionLearnsOnReconnectingThatItsLockWasRemoved)
{
    if (engine() != Engine::PostgreSql)
        GTEST_SKIP() << "SQLite has no server session to lose";
    auto &host = startHost(QStringLiteral("A01"), QStringLiteral("WS-1"));
    const QString role = roleFor(QStringLiteral("A01")).name();
    // The server ends the host's session, and the administrator removes the lock meanwhile.
    const auto ended = db->rows(QStringLiteral("select pg_terminate_backend(pid, 5000) from pg_stat_activity where usename = '%1'").arg(role));
    ASSERT_EQ(ended.size(), 1) << "the host's one session";
    db->exec(QStringLiteral("delete from LogonInfo where Computer = 'WS-1'"));

    BoxAnswerer answerer({QStringLiteral("确定")});
    const QDeadlineTimer deadline(15000);
    while (answerer.seen().empty() && !deadline.hasExpired())
        QTest::qWait(50);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_TRUE(answerer.seen()[0].text.startsWith(QStringLiteral("您的登录锁已被管理员清除。"))) << answerer.seen()[0].text.toStdString();
    EXPECT_TRUE(host.hostLiveness()->lockGone());
    QTest::qWait(2 * HeartbeatSeconds * 1000);
    EXPECT_TRUE(lockedComputers().isEmpty()) << "the reconnected host wrote its lock again";
    EXPECT_EQ(answerer.seen().size(), 1u);
}
} // namespace

namespace {
TEST_P(LockStatusWindowTest, ALockHeldByAnotherTransactionIsLeftAndNamedAsBusy)
{
    if (engine() != Engine::PostgreSql)
        GTEST_SKIP() << "SQLite takes the whole file's write lock: a held file fails the removal instead";
    startKilled(QStringLiteral("WS-KILL-1"));
    startKilled(QStringLiteral("WS-KILL-2"));
    ASSERT_NE(openAsAdministrator(), nullptr);
    refreshUntil({{QStringLiteral("WS-KILL-1"), QStringLiteral("垃圾锁")}, {QStringLiteral("WS-KILL-2"), QStringLiteral("垃圾锁")}});

    // Another session holds one of the two rows in an open transaction.
    const auto other = quarn::data::DataProvider::open(db->url());
    other->connection()->execute(QStringLiteral("begin"), host::IDatabaseConnection::Text);
    other->connection()->execute(QStringLiteral("select 1 from LogonInfo where Computer = 'WS-KILL-2' for update"),
                                 host::IDatabaseConnection::Text);
    selectComputers({QStringLiteral("WS-KILL-1"), QStringLiteral("WS-KILL-2")});
    {
        BoxAnswerer answerer({QStringLiteral("是(Y)"), QStringLiteral("确定")});
        press(Qt::Key_Delete);
        ASSERT_EQ(answerer.seen().size(), 2u);
        const QString result = answerer.seen()[1].text;
        EXPECT_TRUE(result.startsWith(QStringLiteral("已清除 1 个垃圾锁。"))) << result.toStdString();
        EXPECT_TRUE(result.contains(QStringLiteral("1 个垃圾锁正被另一项操作占用，这次没有清除：\n　计算机 WS-KILL-2，用户 A01 张伟")))
            << result.toStdString();
        EXPECT_EQ(answerer.seen()[1].icon, QMessageBox::Warning);
    }
    EXPECT_EQ(lockedComputers(), QStringList{QStringLiteral("WS-KILL-2")} + QStringList{AdminComputer});

    // Let go, it goes too.
    other->connection()->execute(QStringLiteral("commit"), host::IDatabaseConnection::Text);
    selectComputers({QStringLiteral("WS-KILL-2")});
    BoxAnswerer answerer({QStringLiteral("是(Y)"), QStringLiteral("确定")});
    press(Qt::Key_Delete);
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[1].text, QStringLiteral("已清除 1 个垃圾锁。"));
    EXPECT_EQ(lockedComputers(), QStringList{AdminComputer});
}
} // namespace
