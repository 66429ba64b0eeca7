// The rows of the host's lock status window: every logon lock with its verdict, as columns a
// table view shows, sorts and filters. Whole texts stay in the model; the view elides them and
// the row's tooltip carries them all.
#pragma once

#include "quarn/app/locks/locktable.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <optional>

namespace quarn::lockview {

enum Column { StateColumn, ReasonColumn, ProjectColumn, UserColumn, ComputerColumn, LoginTimeColumn, SilenceColumn, ColumnCount };

// How many locks are in each state.
struct StateCounts
{
    int live = 0, dead = 0, unknown = 0;
    int total() const { return live + dead + unknown; }
    static StateCounts of(const QList<locktable::Lock> &locks);
};

// "12 秒", "3 分 5 秒", "2 小时 10 分", "3 天 4 小时"; "—" when the lock carries no heartbeat.
QString silenceText(std::optional<std::int64_t> seconds);

class LockStatusModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Replaces every row.
    void setLocks(QList<locktable::Lock> locks);
    const QList<locktable::Lock> &locks() const { return m_locks; }
    const locktable::Lock &lock(int row) const { return m_locks.at(row); }

    // The shown text of each column of `row`, in column order.
    QStringList rowTexts(int row) const;
    static QStringList headerTexts();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString rowToolTip(int row) const;

    QList<locktable::Lock> m_locks;
};

// Keeps the rows whose texts contain the filter text (in any column, letters in any case) and
// whose state is the one chosen (all states when none is).
class LockFilterModel final : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setFilterText(const QString &text);
    void setStateFilter(std::optional<liveness::LockState> state);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_text;
    std::optional<liveness::LockState> m_state;
};

} // namespace quarn::lockview
