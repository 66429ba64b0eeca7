// What the readers of the list's model see while rows wait to be announced and the list changes in
// every other way: Qt's model checker on the model and on a proxy over it, the proxy's rows and
// texts against the list's own, the view's layout, and the selection on its item.
#include "controlstesting.h"

#include "platform/controls/listview.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace platform;

namespace {

// What Qt's model checker reports while it lives (it reports in its own logging category).
class ModelCheckerReports
{
public:
    ModelCheckerReports()
    {
        s_reports = &m_reports;
        s_previous = qInstallMessageHandler(&collect);
    }
    ~ModelCheckerReports()
    {
        qInstallMessageHandler(s_previous);
        s_reports = nullptr;
    }
    ModelCheckerReports(const ModelCheckerReports &) = delete;
    ModelCheckerReports &operator=(const ModelCheckerReports &) = delete;
    const QStringList &reports() const { return m_reports; }

private:
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_reports && context.category && qstrcmp(context.category, "qt.modeltest") == 0)
            s_reports->append(message);
        else if (s_previous)
            s_previous(type, context, message);
    }
    static inline QStringList *s_reports = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    QStringList m_reports;
};

// A shown list with three rows its readers know, one of them selected (the one that sorts last),
// and three more added in the current run, not yet announced; the model and a proxy over it under
// Qt's model checker from the start.
struct Lists
{
    Lists()
    {
        window.resize(400, 300);
        list = new ListView(&window);
        list->setGeometry(0, 0, 400, 300);
        for (const char *header : {"A", "B", "C"})
            list->addColumn(QString::fromLatin1(header), 1440);
        proxy.setSourceModel(model());
        onModel = std::make_unique<QAbstractItemModelTester>(model(), QAbstractItemModelTester::FailureReportingMode::Warning);
        onProxy = std::make_unique<QAbstractItemModelTester>(&proxy, QAbstractItemModelTester::FailureReportingMode::Warning);
        window.show();
        for (const char *text : {"delta", "alpha", "golf"})
            shown.push_back(add(text));
        QApplication::processEvents();
        list->selectItem(shown[2]);
        insertions = std::make_unique<QSignalSpy>(model(), &QAbstractItemModel::rowsInserted);
        for (const char *text : {"charlie", "foxtrot", "bravo"})
            waiting.push_back(add(text));
    }
    ListView::ItemId add(const char *text)
    {
        const QString t = QString::fromLatin1(text);
        return list->addItem(QStringList{t, t.toUpper(), QString::number(t.size())});
    }
    QAbstractItemModel *model() const { return static_cast<QTreeView *>(list)->model(); }

    // Every row of the list, through the proxy, in the list's order and with the list's texts.
    void expectReadersSeeTheList(const char *when) const
    {
        SCOPED_TRACE(when);
        ASSERT_EQ(model()->rowCount(), list->count());
        ASSERT_EQ(proxy.rowCount(), list->count());
        ASSERT_EQ(proxy.columnCount(), list->columnCount());
        for (int row = 0; row < list->count(); ++row) {
            QStringList texts;
            for (int column = 0; column < proxy.columnCount(); ++column)
                texts << proxy.index(row, column).data().toString();
            EXPECT_EQ(texts, list->rowTexts(row)) << "row " << row;
        }
        if (list->count() > 0) {
            const QModelIndex last = model()->index(list->count() - 1, 0);
            list->scrollTo(last);
            EXPECT_EQ(list->indexAt(list->visualRect(last).center()), last) << "the view lays out every row";
        }
    }

    const ModelCheckerReports checker; // first made, last gone
    QWidget window;
    ListView *list = nullptr;
    QSortFilterProxyModel proxy;
    std::unique_ptr<QAbstractItemModelTester> onModel, onProxy;
    std::unique_ptr<QSignalSpy> insertions; // since the first three rows
    std::vector<ListView::ItemId> shown, waiting;
};

struct ReaderCase
{
    const char *name;
    std::function<void(Lists &)> change;
    // The text of the item selected afterwards; nullopt: none.
    std::optional<QString> selected = QStringLiteral("golf");
};

void PrintTo(const ReaderCase &c, std::ostream *os) { *os << c.name; }

class ListViewReaders : public ::testing::TestWithParam<ReaderCase>
{
};

TEST_P(ListViewReaders, SeeEveryRowConsistentlyAcrossTheChange)
{
    Lists lists;
    ASSERT_EQ(lists.insertions->count(), 0) << "the last three rows wait to be announced";

    GetParam().change(lists);
    lists.expectReadersSeeTheList("right after the change");
    QApplication::processEvents();
    lists.expectReadersSeeTheList("after the event loop's turn");

    const std::optional<ListView::ItemId> selected = lists.list->selectedItem();
    ASSERT_EQ(selected.has_value(), GetParam().selected.has_value());
    if (selected) {
        EXPECT_EQ(lists.list->itemText(*selected), *GetParam().selected);
        const QModelIndexList rows = lists.list->selectionModel()->selectedRows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().data().toString(), *GetParam().selected) << "the view selects that item's row";
    }
    EXPECT_EQ(lists.checker.reports(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ListViewReaders,
    ::testing::Values(
        // A proxy keeps its own map of the rows: it knows of those announced, and of the rest once
        // they are (the check reads the model first).
        ReaderCase{"AReadThroughAProxy",
                   [](Lists &l) {
                       EXPECT_EQ(l.proxy.rowCount(), 3);
                       EXPECT_EQ(l.proxy.index(2, 0).data().toString(), QStringLiteral("golf"));
                   }},
        ReaderCase{"AFindThroughTheModel",
                   [](Lists &l) {
                       const QModelIndexList found =
                           l.model()->match(l.model()->index(0, 0), Qt::DisplayRole, QStringLiteral("bravo"));
                       ASSERT_EQ(found.size(), 1);
                       EXPECT_EQ(found.first().row(), 5);
                   }},
        ReaderCase{"ACellOfAWaitingRowChanged",
                   [](Lists &l) { l.list->setSubItem(l.waiting[0], 2, QStringLiteral("changed")); }},
        ReaderCase{"ACellOfAKnownRowChanged",
                   [](Lists &l) { l.list->setSubItem(l.shown[2], 2, QStringLiteral("changed")); }},
        ReaderCase{"SortedWhileRowsWait",
                   [](Lists &l) {
                       l.list->setSortKey(0);
                       l.list->setSorted(true);
                       l.list->ensureSorted();
                       EXPECT_EQ(l.list->rowTexts(0).at(0), QStringLiteral("alpha"));
                       EXPECT_EQ(l.list->rowTexts(5).at(0), QStringLiteral("golf"));
                   }},
        ReaderCase{"SortTextOfAWaitingRowChangedWhileSorted",
                   [](Lists &l) {
                       l.list->setSortKey(1);
                       l.list->setSortOrder(1);
                       l.list->setSorted(true);
                       l.list->setSubItem(l.waiting[2], 1, QStringLiteral("ZULU"));
                       l.list->ensureSorted();
                       EXPECT_EQ(l.list->itemAt(0), l.waiting[2]);
                   }},
        ReaderCase{"AColumnAddedWhileRowsWait",
                   [](Lists &l) {
                       l.list->addColumn(QStringLiteral("D"), 1440);
                       l.list->setSubItem(l.waiting[1], 3, QStringLiteral("new"));
                   }},
        ReaderCase{"ClearedWhileRowsWaitThenANewRun",
                   [](Lists &l) {
                       l.list->clear();
                       l.add("hotel");
                       l.add("india");
                   },
                   std::nullopt},
        // A clear keeps the places of the rows the readers knew for the rows added after it.
        ReaderCase{"ClearedAndRefilledWithMoreRows",
                   [](Lists &l) {
                       l.list->clear();
                       for (const char *text : {"kilo", "lima", "mike", "november", "oscar", "papa", "quebec"})
                           l.add(text);
                       l.list->setSubItem(l.list->itemAt(1), 2, QStringLiteral("changed"));
                   },
                   std::nullopt},
        ReaderCase{"ClearedAndRefilledThenSorted",
                   [](Lists &l) {
                       l.list->clear();
                       l.list->setSortKey(0);
                       l.list->setSortOrder(1);
                       l.list->setSorted(true);
                       for (const char *text : {"kilo", "oscar", "lima"})
                           l.add(text);
                       l.list->ensureSorted();
                       EXPECT_EQ(l.list->rowTexts(0).at(0), QStringLiteral("oscar"));
                   },
                   std::nullopt},
        ReaderCase{"AnIndexFromBeforeAClearRead",
                   [](Lists &l) {
                       const QModelIndex first = l.model()->index(0, 0), last = l.model()->index(5, 0);
                       l.list->clear();
                       l.add("kilo");
                       EXPECT_EQ(last.data().toString(), QString()) << "a row the refill did not reach";
                       EXPECT_EQ(first.data().toString(), QStringLiteral("kilo"));
                   },
                   std::nullopt},
        ReaderCase{"AWaitingRowSelected", [](Lists &l) { l.list->selectItem(l.waiting[2]); }, QStringLiteral("bravo")},
        ReaderCase{"ThePaint", [](Lists &l) { l.list->repaint(); }},
        ReaderCase{"AHeaderClickThatSorts",
                   [](Lists &l) {
                       QObject::connect(l.list, &ListView::columnClick, l.list, [list = l.list](int column) {
                           list->setSortKey(qint16(column - 1));
                           list->setSorted(true);
                       });
                       QHeaderView *header = l.list->header();
                       QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                                         QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
                       EXPECT_TRUE(l.list->sorted());
                   }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
