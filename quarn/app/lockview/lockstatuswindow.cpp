// The lock status window: every lock with its verdict, and the removal of the dead ones chosen.
#include "quarn/app/lockview/lockstatuswindow.h"

#include "quarn/data/sqlconnection.h"

#include "host/hostinterfaces.h"
#include "platform/dispatchguard.h"
#include "platform/error.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include <set>

namespace quarn::lockview {

using liveness::LockState;
using locktable::Lock;

namespace {

// Shows the logon locks in a sortable, filtered list and removes the selected ones that are proven
// dead. Data runs from locktable::read() into m_model and through m_filter to the view, so view
// rows must be mapped back before a lock is looked up. A refresh replaces every row and finds the
// selection again by lock identity; a failed read keeps the old rows and reports in the status
// line. Removal hands only HostKeys to locktable::removeDead(), which judges each again, and then
// compares its report with what was asked. Refreshing, removing and copying are started from the
// controls through platform::guardDispatch.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
const QString ClearCaption = QStringLiteral("清除所选垃圾锁");
// A confirmation names at most this many locks, then says how many more there are.
constexpr int NamedInABox = 15;

// Which lock a row is, across refreshes: its HostKey, or what an older host's row has.
QString identityOf(const Lock &l)
{
    // The prefixes "k:" and "r:" keep the two kinds of identity apart. The separator between the
    // three texts keeps "ab" + "c" from equalling "a" + "bc". Rows without a key that agree in all
    // three texts share one identity and are selected again together.
    if (l.facts.key)
        return QStringLiteral("k:") + *l.facts.key;
    return QStringLiteral("r:%1\x1f%2\x1f%3").arg(l.computer, l.user, l.loginTime);
}

QString who(const Lock &l) { return QStringLiteral("计算机 %1，用户 %2").arg(l.computer, l.user); }

QString withReason(const Lock &l)
{
    return QStringLiteral("%1：%2（%3）").arg(who(l), liveness::stateText(l.verdict.state), l.verdict.why);
}

// One line per lock, at most NamedInABox of them.
QString lines(const QList<Lock> &locks, QString (*line)(const Lock &))
{
    // With 20 locks the result is 15 lines and a last one that says 5 more; with exactly 15 there
    // is no such line.
    QStringList out;
    for (qsizetype i = 0; i < locks.size() && i < NamedInABox; ++i)
        out.append(QStringLiteral("　") + line(locks[i]));
    if (locks.size() > NamedInABox)
        out.append(QStringLiteral("　……另有 %1 个").arg(locks.size() - NamedInABox));
    return out.join(QLatin1Char('\n'));
}

QString tsvCell(QString text)
{
    // A tab or line break inside a value would start a new cell or row where the text is pasted,
    // so each becomes a space.
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QPushButton *button(const QString &text, const QString &name, const QString &accessible, const QString &tip, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAccessibleName(accessible);
    b->setToolTip(tip);
    // Inside a dialog a push button would otherwise be an auto-default one, and Enter could press
    // it.
    b->setAutoDefault(false);
    return b;
}

} // namespace

LockStatusWindow::LockStatusWindow(platform::ComPtr<data::SqlConnection> connection, data::JournalContext who,
                                   ShowMessage showMessage, QWidget *parent)
    : QWidget(parent)
    , m_connection(std::move(connection))
    , m_who(std::move(who))
    , m_showMessage(std::move(showMessage))
{
    // Replaces whatever module name the caller passed, so the removals made here are journalled
    // under this window's name.
    m_who.moduleName = JournalName;
    setObjectName(QStringLiteral("LockStatusWindow"));
    setWindowTitle(caption());
    setAccessibleName(caption());
    // The controls must exist before the first refresh() below, which reads the list's selection
    // and writes the status line.
    buildControls();
    // The timer is only connected here; updateAutoRefresh() starts it once the box is checked.
    connect(&m_autoTimer, &QTimer::timeout, this, [this] { platform::guardDispatch("LockStatusWindow.autoRefresh", [this] { refresh(); }); });
    // The first read happens during construction. A platform::Error from it ends up in the status
    // line, and the window still opens, with an empty list.
    refresh();
}

LockStatusWindow::~LockStatusWindow() = default;

// Creates the controls, lays them out, and connects them last, so the initial values set on the
// way do not run the handlers. It is meant to run once, from the constructor.
void LockStatusWindow::buildControls()
{
    auto *filterLabel = new QLabel(QStringLiteral("筛选(&F)："), this);
    m_filterEdit = new QLineEdit(this);
    m_filterEdit->setObjectName(QStringLiteral("filterEdit"));
    m_filterEdit->setAccessibleName(QStringLiteral("筛选文字"));
    m_filterEdit->setPlaceholderText(QStringLiteral("按项目、用户、计算机或原因筛选"));
    m_filterEdit->setClearButtonEnabled(true);
    filterLabel->setBuddy(m_filterEdit);

    auto *stateLabel = new QLabel(QStringLiteral("状态(&S)："), this);
    m_stateFilter = new QComboBox(this);
    m_stateFilter->setObjectName(QStringLiteral("stateFilter"));
    m_stateFilter->setAccessibleName(QStringLiteral("按状态筛选"));
    // -1 stands for no state filter; the handler of the combo box below takes any negative value
    // that way.
    m_stateFilter->addItem(QStringLiteral("全部"), -1);
    for (LockState s : {LockState::Live, LockState::Dead, LockState::Unknown})
        m_stateFilter->addItem(liveness::stateText(s), int(s));
    stateLabel->setBuddy(m_stateFilter);

    m_filter.setSourceModel(&m_model);
    // Sorting uses the model's UserRole values instead of the shown texts, which keeps the silence
    // column in numeric order.
    m_filter.setSortRole(Qt::UserRole);
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("lockList"));
    m_list->setAccessibleName(QStringLiteral("登录锁列表"));
    m_list->setAccessibleDescription(QStringLiteral("每个登录锁的状态、原因、项目、用户、计算机、登录时间与静默时长"));
    m_list->setModel(&m_filter);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSortingEnabled(true);
    // The login time is sorted as text, so newest first holds as long as the text begins with
    // year, month and day.
    m_list->sortByColumn(LoginTimeColumn, Qt::DescendingOrder);
    m_list->setWordWrap(false); // long texts are elided; the row's tooltip has them whole
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setAlternatingRowColors(true);
    m_list->setTabKeyNavigation(false); // Tab leaves the list for the buttons
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 8);
    m_list->horizontalHeader()->setHighlightSections(false);
    // One width per column in the order of the Column enum. A column added there without a width
    // here would get 0 and not be seen.
    const int widths[ColumnCount] = {56, 230, 180, 110, 120, 140, 80};
    for (int c = 0; c < ColumnCount; ++c)
        m_list->setColumnWidth(c, widths[c]);
    m_list->horizontalHeader()->setStretchLastSection(true);

    m_refresh = button(QStringLiteral("刷新(&R)"), QStringLiteral("refreshButton"), QStringLiteral("刷新"),
                       QStringLiteral("重新读取所有登录锁（F5）"), this);
    m_autoRefresh = new QCheckBox(QStringLiteral("自动刷新(&A)，每"), this);
    m_autoRefresh->setObjectName(QStringLiteral("autoRefreshCheck"));
    m_autoRefresh->setAccessibleName(QStringLiteral("自动刷新"));
    m_autoSeconds = new QSpinBox(this);
    m_autoSeconds->setObjectName(QStringLiteral("autoRefreshSeconds"));
    m_autoSeconds->setAccessibleName(QStringLiteral("自动刷新间隔（秒）"));
    // The upper bound also keeps the timer's interval small: 3600 * 1000 = 3600000 milliseconds
    // fits an int easily.
    m_autoSeconds->setRange(2, 3600);
    m_autoSeconds->setValue(10);
    m_autoSeconds->setSuffix(QStringLiteral(" 秒"));
    m_clear = button(ClearCaption + QStringLiteral("(&D)"), QStringLiteral("clearGarbageButton"), ClearCaption,
                     QStringLiteral("只清除所选登录锁中已证实宿主不再运行的垃圾锁（Delete）"), this);
    m_copy = button(QStringLiteral("复制所选(&C)"), QStringLiteral("copyButton"), QStringLiteral("复制所选"),
                    QStringLiteral("把所选的行以制表符分隔复制到剪贴板（Ctrl+C）"), this);
    m_close = button(QStringLiteral("关闭"), QStringLiteral("closeButton"), QStringLiteral("关闭"), QStringLiteral("关闭本窗口（Esc）"), this);

    m_statusLine = new QLabel(this);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    m_statusLine->setAccessibleName(QStringLiteral("登录锁统计"));
    m_statusLine->setTextFormat(Qt::PlainText);
    m_statusLine->setWordWrap(true);
    m_statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *filters = new QHBoxLayout;
    filters->addWidget(filterLabel);
    filters->addWidget(m_filterEdit, 1);
    filters->addSpacing(12);
    filters->addWidget(stateLabel);
    filters->addWidget(m_stateFilter);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_autoRefresh);
    buttons->addWidget(m_autoSeconds);
    buttons->addSpacing(12);
    buttons->addWidget(m_clear);
    buttons->addWidget(m_copy);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_statusLine);

    // Each call places its second widget right after its first, so the chain has to be built from
    // front to back.
    QWidget::setTabOrder(m_filterEdit, m_stateFilter);
    QWidget::setTabOrder(m_stateFilter, m_list);
    QWidget::setTabOrder(m_list, m_refresh);
    QWidget::setTabOrder(m_refresh, m_autoRefresh);
    QWidget::setTabOrder(m_autoRefresh, m_autoSeconds);
    QWidget::setTabOrder(m_autoSeconds, m_clear);
    QWidget::setTabOrder(m_clear, m_copy);
    QWidget::setTabOrder(m_copy, m_close);

    // Wraps a method into a slot that runs it under platform::guardDispatch. The slot keeps the
    // pointer `where`, not a copy of the text, so callers must pass a string that outlives the
    // connection, such as a literal.
    const auto guarded = [this](const char *where, void (LockStatusWindow::*what)()) {
        return [this, where, what] { platform::guardDispatch(where, [&] { (this->*what)(); }); };
    };
    connect(m_refresh, &QPushButton::clicked, this, guarded("LockStatusWindow.refresh", &LockStatusWindow::refresh));
    connect(m_clear, &QPushButton::clicked, this, guarded("LockStatusWindow.clear", &LockStatusWindow::clearSelectedGarbage));
    connect(m_copy, &QPushButton::clicked, this, guarded("LockStatusWindow.copy", &LockStatusWindow::copySelection));
    connect(m_close, &QPushButton::clicked, this, &LockStatusWindow::closeWindow);
    connect(m_autoRefresh, &QCheckBox::toggled, this, &LockStatusWindow::updateAutoRefresh);
    // A changed interval goes through the same method as the check box, so a running timer
    // restarts with the new value at once.
    connect(m_autoSeconds, &QSpinBox::valueChanged, this, &LockStatusWindow::updateAutoRefresh);
    connect(m_filterEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_filter.setFilterText(text);
        // The status line tells how many rows are shown, so it must be written again after each
        // change of the filter, and only after the filter has taken the new value.
        updateStatusLine();
    });
    connect(m_stateFilter, &QComboBox::currentIndexChanged, this, [this] {
        const int state = m_stateFilter->currentData().toInt();
        m_filter.setStateFilter(state < 0 ? std::nullopt : std::optional<LockState>(LockState(state)));
        updateStatusLine();
    });

    // Keys of the whole window; a text field keeps Delete for itself.
    const auto shortcut = [this](const QKeySequence &keys, auto slot) {
        auto *s = new QShortcut(keys, this);
        // The keys work only while the focus is in this window or one of its children, so F5 or
        // Delete pressed in another window of the host does not act here.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::Key_F5), guarded("LockStatusWindow.refresh", &LockStatusWindow::refresh));
    shortcut(QKeySequence(Qt::Key_Delete), guarded("LockStatusWindow.clear", &LockStatusWindow::clearSelectedGarbage));
    shortcut(QKeySequence(Qt::Key_Escape), [this] { closeWindow(); });
    // The list's pop-up menu. Its refresh and removal show their keys but leave them to the
    // window's shortcuts above (one key bound twice would fire neither).
    const auto menuItem = [this](const QString &text, const QString &name, const QString &keys) {
        // The part after the tab is drawn in the menu's shortcut column and binds no key.
        auto *a = new QAction(keys.isEmpty() ? text : text + QLatin1Char('\t') + keys, m_list);
        a->setObjectName(name);
        m_list->addAction(a);
        return a;
    };
    connect(menuItem(QStringLiteral("刷新"), QStringLiteral("menuRefresh"), QStringLiteral("F5")), &QAction::triggered, this,
            guarded("LockStatusWindow.refresh", &LockStatusWindow::refresh));
    connect(menuItem(ClearCaption, QStringLiteral("menuClearGarbage"), QStringLiteral("Delete")), &QAction::triggered, this,
            guarded("LockStatusWindow.clear", &LockStatusWindow::clearSelectedGarbage));
    QAction *copy = menuItem(QStringLiteral("复制所选"), QStringLiteral("menuCopy"), {});
    copy->setShortcut(QKeySequence::Copy);
    // Ctrl+C belongs to the list only while the list itself has the focus. In the filter field or
    // the selectable status line it copies the text selected there.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, guarded("LockStatusWindow.copy", &LockStatusWindow::copySelection));
    // The view builds its pop-up menu from the actions added to it, in the order they were added.
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);

    resize(980, 420);
}

// Reads all locks anew and keeps the selection where the locks still exist. Only platform::Error
// is handled here; anything else goes on to the caller.
void LockStatusWindow::refresh()
{
    // Must come before setLocks(), whose model reset clears the selection.
    const QStringList selected = selectedIdentities();
    try {
        // Reads into a local list first: when this throws, the model, the time of the last read
        // and the selection stay as they were.
        QList<Lock> locks = locktable::read(*m_connection);
        m_readAt = QDateTime::currentDateTime();
        m_readError.clear();
        m_model.setLocks(std::move(locks));
        selectIdentities(selected);
    } catch (const platform::Error &e) {
        m_readError = e.description().simplified();
    }
    updateStatusLine();
}

void LockStatusWindow::updateStatusLine()
{
    // The counts cover every lock read, while the number shown comes from the filter. With 10
    // locks and a filter that lets 3 through, the line says 10 in total and 3 shown.
    const StateCounts counts = StateCounts::of(m_model.locks());
    QString text;
    // The time is invalid until a read has succeeded, so a failure at the very start shows the
    // error alone, without counts of zero.
    if (m_readAt.isValid()) {
        text = QStringLiteral("共 %1 个登录锁：在线 %2 个，垃圾锁 %3 个，未知 %4 个；显示 %5 个。读取于 %6")
                   .arg(counts.total())
                   .arg(counts.live)
                   .arg(counts.dead)
                   .arg(counts.unknown)
                   .arg(m_filter.rowCount())
                   .arg(m_readAt.toString(TimeFormat));
    }
    if (!m_readError.isEmpty()) {
        const QString failure = QStringLiteral("无法读取登录锁：%1。请检查数据库连接后按 F5 重试。").arg(m_readError);
        // The error stands first, followed by the counts and time of the last good read, because
        // the list still shows those older rows.
        text = text.isEmpty() ? failure : failure + QStringLiteral("\n（以下是上次读取的内容）") + text;
    }
    m_statusLine->setText(text);
}

void LockStatusWindow::updateAutoRefresh()
{
    m_autoSeconds->setEnabled(m_autoRefresh->isChecked());
    // Starting a running timer begins a full interval again: a change from 10 to 20 seconds makes
    // the next refresh come 20 seconds after the change.
    if (m_autoRefresh->isChecked())
        m_autoTimer.start(m_autoSeconds->value() * 1000);
    else
        m_autoTimer.stop();
}

void LockStatusWindow::closeWindow()
{
    // Inside the host's frame the window sits in a frame of its own, which closes with it.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

// Gives the selected rows as row numbers of m_model, in the order the list shows them. Rows the
// filter hides have left the view's model and with it the selection, so they are neither copied
// nor removed.
QList<int> LockStatusWindow::selectedSourceRows() const
{
    // selectedRows() promises no order, hence the sort below.
    QModelIndexList shown = m_list->selectionModel()->selectedRows();
    // In the list's order.
    std::sort(shown.begin(), shown.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QList<int> rows;
    // A row number of the view means nothing to m_model: after sorting and filtering, row 0 of the
    // list may be row 7 of the model.
    for (const QModelIndex &index : shown)
        rows.append(m_filter.mapToSource(index).row());
    return rows;
}

QStringList LockStatusWindow::selectedIdentities() const
{
    QStringList ids;
    for (int row : selectedSourceRows())
        ids.append(identityOf(m_model.lock(row)));
    return ids;
}

void LockStatusWindow::selectIdentities(const QStringList &identities)
{
    if (identities.isEmpty())
        return;
    // A set makes the lookup for each row cheap and ignores identities that occur twice.
    const QSet<QString> wanted(identities.cbegin(), identities.cend());
    QItemSelection selection;
    for (int row = 0; row < m_model.rowCount(); ++row) {
        if (!wanted.contains(identityOf(m_model.lock(row))))
            continue;
        // A row the filter hides has no index in the proxy; it is passed over and does not get
        // selected again.
        const QModelIndex at = m_filter.mapFromSource(m_model.index(row, 0));
        // The range spans the whole row because selectedRows(), which the other methods rely on,
        // returns only rows selected in every column.
        if (at.isValid())
            selection.select(at, at.siblingAtColumn(ColumnCount - 1));
    }
    // Applies everything in one change that replaces the present selection. Locks that are gone
    // from the table simply drop out of it.
    m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// A header line and one line per selected row, each ended by a line break, so 3 rows give 4 lines.
// Without a selection the result is empty with no header, which copySelection() takes as the sign
// that nothing is selected.
QString LockStatusWindow::selectionAsTsv() const
{
    const QList<int> rows = selectedSourceRows();
    if (rows.isEmpty())
        return {};
    QStringList out;
    QStringList header;
    for (const QString &h : LockStatusModel::headerTexts())
        header.append(tsvCell(h));
    out.append(header.join(QLatin1Char('\t')));
    for (int row : rows) {
        QStringList cells;
        for (const QString &t : m_model.rowTexts(row))
            cells.append(tsvCell(t));
        out.append(cells.join(QLatin1Char('\t')));
    }
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void LockStatusWindow::copySelection()
{
    const QString text = selectionAsTsv();
    if (text.isEmpty()) {
        m_showMessage(QStringLiteral("请先在列表中选择要复制的行（可按住 Ctrl 或 Shift 多选）。"), host::mb::Information, caption());
        return;
    }
    QApplication::clipboard()->setText(text);
}

// Splits the selection into proven dead locks and the others, asks, removes the dead ones by key,
// and tells what became of each. The verdicts on screen only decide what is asked for;
// removeDead() judges every key again at the moment of removal.
void LockStatusWindow::clearSelectedGarbage()
{
    const QList<int> rows = selectedSourceRows();
    if (rows.isEmpty()) {
        m_showMessage(QStringLiteral("请先在列表中选择要清除的垃圾锁（可按住 Ctrl 或 Shift 多选）。"), host::mb::Information, ClearCaption);
        return;
    }
    // Both lists hold copies, so the texts and the comparison below do not depend on the rows of
    // the model.
    QList<Lock> dead, kept;
    for (int row : rows) {
        // A dead lock without a HostKey is kept as well, since removal works by key. This also
        // allows the key to be read without a check for every lock in `dead`.
        const Lock &l = m_model.lock(row);
        (l.verdict.state == LockState::Dead && l.facts.key ? dead : kept).append(l);
    }
    const QString keptText = kept.isEmpty()
        ? QString()
        : QStringLiteral("\n\n以下 %1 个所选登录锁不是已证实的垃圾锁，不会清除：\n%2").arg(kept.size()).arg(lines(kept, withReason));
    if (dead.isEmpty()) {
        m_showMessage(QStringLiteral("所选的 %1 个登录锁都不是已证实的垃圾锁，未清除任何锁。"
                                     "在线的锁属于仍在运行的程序；未知的锁请先查明其宿主是否仍在运行。\n\n%2")
                          .arg(kept.size())
                          .arg(lines(kept, withReason)),
                      host::mb::Information, ClearCaption);
        return;
    }

    // Nothing refreshes the rows under the question.
    const bool autoRefresh = m_autoTimer.isActive();
    // Stopped after the state was noted above; in the other order the timer would seem to have
    // been off.
    m_autoTimer.stop();
    // Runs on every way out, by return or exception, and so only after the result message is
    // closed. start() without an argument reuses the earlier interval and counts it from the
    // beginning.
    const auto resume = qScopeGuard([&] {
        if (autoRefresh)
            m_autoTimer.start();
    });
    // Both texts go in through a single arg() call, so a "%3" inside a computer or user name is
    // not taken for a marker. The second button, No, is the default, so a hasty Enter removes
    // nothing.
    const int answer = m_showMessage(QStringLiteral("确定要清除以下 %1 个垃圾锁吗？它们的宿主程序已证实不再运行。\n%2%3")
                                         .arg(dead.size())
                                         .arg(lines(dead, who), keptText),
                                     host::mb::YesNo | host::mb::Exclamation | host::mb::DefaultButton2, ClearCaption);
    // Any answer but Yes leaves the locks alone.
    if (answer != host::mb::Yes)
        return;

    // Several rows can carry one HostKey, and the removal handles all rows of a key together, so
    // each key is passed once: rows with keys A, A, B give A, B.
    QStringList keys;
    for (const Lock &l : dead)
        if (!keys.contains(*l.facts.key))
            keys.append(*l.facts.key);
    locktable::SweepReport report;
    try {
        report = locktable::removeDead(m_connection, m_who, keys);
    } catch (const platform::Error &e) {
        // Reads before the message is shown, because its text says the list has been read again.
        refresh();
        // Each lock goes in a transaction of its own: those before the failure may be gone.
        m_showMessage(QStringLiteral("清除垃圾锁时出错：%1\n列表已重新读取，显示的是仍然存在的登录锁；请检查数据库连接后重试。")
                          .arg(e.description().simplified()),
                      host::mb::Critical, ClearCaption);
        return;
    }
    // The keys the report accounts for, whether removed, refused or busy. Reading the key without
    // a check relies on the report holding only locks chosen by their HostKey.
    std::set<QString> done;
    for (const Lock &l : report.removed + report.refused + report.busy)
        done.insert(*l.facts.key);
    // What was asked for but appears in no list of the report was live, unknown or gone by then.
    // With A, B and C asked for, A removed and B busy, C ends up here.
    QList<Lock> changed;
    for (const Lock &l : dead)
        if (!done.count(*l.facts.key))
            changed.append(l);

    QString result = QStringLiteral("已清除 %1 个垃圾锁。").arg(report.removed.size());
    if (!changed.isEmpty())
        result += QStringLiteral("\n%1 个登录锁在清除时已不再是已证实的垃圾锁（其宿主已重新连接，或锁已被他人清除），未清除：\n%2")
                      .arg(changed.size())
                      .arg(lines(changed, who));
    if (!report.busy.isEmpty())
        result += QStringLiteral("\n%1 个垃圾锁正被另一项操作占用，这次没有清除：\n%2\n请稍后按 F5 刷新后再清除。")
                      .arg(report.busy.size())
                      .arg(lines(report.busy, who));
    if (!report.refused.isEmpty())
        result += QStringLiteral("\n服务器拒绝清除 %1 个：只有管理员可以清除他人的登录锁，请以管理员身份登录后重试。").arg(report.refused.size());
    // Comes before the message, so the list behind it already shows the state after the removal.
    refresh();
    // Locks the user selected that were not dead from the start do not count against this; the
    // question already said they would be kept.
    const bool allDone = report.refused.isEmpty() && report.busy.isEmpty() && changed.isEmpty();
    m_showMessage(result, allDone ? host::mb::Information : host::mb::Exclamation, ClearCaption);
}

} // namespace quarn::lockview
