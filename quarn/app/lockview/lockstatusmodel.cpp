// The rows of the lock status window and the counts of each state.
#include "quarn/app/lockview/lockstatusmodel.h"

#include <QBrush>
#include <QColor>

namespace quarn::lockview {

using liveness::LockState;

// Turns the lock list into table cells and narrows it by state and text. A new list replaces the
// old one whole, and data() answers from it by role: shown text, tooltip, sort value and the
// colour of the state cell. columnText() is the one source of cell text, so display, tooltip, row
// texts and filter agree. The filter reads the locks straight from its source model, which must
// therefore be a LockStatusModel.
StateCounts StateCounts::of(const QList<locktable::Lock> &locks)
{
    StateCounts counts;
    for (const locktable::Lock &l : locks) {
        switch (l.verdict.state) {
        case LockState::Live: ++counts.live; break;
        case LockState::Dead: ++counts.dead; break;
        case LockState::Unknown: ++counts.unknown; break;
        }
    }
    return counts;
}

// Shows the two largest units and drops the rest: 7805 seconds give 7805 / 3600 = 2 hours and 605
// / 60 = 10 minutes, and the last 5 seconds are left out. A negative silence counts as 0.
QString silenceText(std::optional<std::int64_t> seconds)
{
    if (!seconds)
        return QStringLiteral("—");
    const std::int64_t s = std::max<std::int64_t>(*seconds, 0);
    if (s < 60)
        return QStringLiteral("%1 秒").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 分 %2 秒").arg(s / 60).arg(s % 60);
    if (s < 86400)
        return QStringLiteral("%1 小时 %2 分").arg(s / 3600).arg(s % 3600 / 60);
    return QStringLiteral("%1 天 %2 小时").arg(s / 86400).arg(s % 86400 / 3600);
}

void LockStatusModel::setLocks(QList<locktable::Lock> locks)
{
    // The reset makes attached views drop their indexes and selection, so a caller that wants the
    // selection kept must note it before this call.
    beginResetModel();
    m_locks = std::move(locks);
    endResetModel();
}

QStringList LockStatusModel::headerTexts()
{
    // The order must follow the Column enum, because headerData() and rowToolTip() pick a header
    // by column number.
    return {QStringLiteral("状态"),     QStringLiteral("原因"),     QStringLiteral("项目"), QStringLiteral("用户"),
            QStringLiteral("计算机"),   QStringLiteral("登录时间"), QStringLiteral("静默时长")};
}

namespace {
QString columnText(const locktable::Lock &l, int column)
{
    switch (column) {
    case StateColumn: return liveness::stateText(l.verdict.state);
    case ReasonColumn: return l.verdict.why;
    case ProjectColumn: return l.project;
    case UserColumn: return l.user;
    case ComputerColumn: return l.computer;
    case LoginTimeColumn: return l.loginTime;
    case SilenceColumn: return silenceText(l.verdict.silentSeconds);
    default: return {};
    }
}
} // namespace

QStringList LockStatusModel::rowTexts(int row) const
{
    QStringList texts;
    for (int c = 0; c < ColumnCount; ++c)
        texts.append(columnText(m_locks.at(row), c));
    return texts;
}

QString LockStatusModel::rowToolTip(int row) const
{
    const QStringList headers = headerTexts();
    const QStringList texts = rowTexts(row);
    QStringList lines;
    for (int c = 0; c < ColumnCount; ++c)
        lines.append(QStringLiteral("%1：%2").arg(headers[c], texts[c]));
    return lines.join(QLatin1Char('\n'));
}

int LockStatusModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_locks.size()); }

int LockStatusModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant LockStatusModel::data(const QModelIndex &index, int role) const
{
    // Only the row is checked against the list; a column out of range gets an empty text from
    // columnText().
    if (!index.isValid() || index.row() >= m_locks.size())
        return {};
    const locktable::Lock &l = m_locks.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return columnText(l, index.column());
    case Qt::ToolTipRole: return rowToolTip(index.row());
    case Qt::UserRole: // what the column sorts by
        if (index.column() == StateColumn)
            return int(l.verdict.state);
        // Sorts by the number, since as text "10 秒" would come before "9 秒". A lock without a
        // heartbeat counts as -1 and so sorts below one silent for 0 seconds.
        if (index.column() == SilenceColumn)
            return qlonglong(l.verdict.silentSeconds.value_or(-1));
        return columnText(l, index.column());
    case Qt::ForegroundRole:
        if (index.column() != StateColumn)
            return {};
        switch (l.verdict.state) {
        case LockState::Live: return QBrush(QColor(0x1a, 0x7f, 0x37));
        case LockState::Dead: return QBrush(QColor(0xb3, 0x26, 0x1e));
        case LockState::Unknown: return QBrush(QColor(0x8a, 0x6d, 0x00));
        }
        return {};
    default: return {};
    }
}

QVariant LockStatusModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return headerTexts().at(section);
}

void LockFilterModel::setFilterText(const QString &text)
{
    m_text = text.trimmed();
    invalidateRowsFilter();
}

void LockFilterModel::setStateFilter(std::optional<liveness::LockState> state)
{
    m_state = state;
    invalidateRowsFilter();
}

bool LockFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    // The cast is unchecked: the source model has to be a LockStatusModel.
    const auto *model = static_cast<const LockStatusModel *>(sourceModel());
    if (m_state && model->lock(sourceRow).verdict.state != *m_state)
        return false;
    if (m_text.isEmpty())
        return true;
    const locktable::Lock &l = model->lock(sourceRow);
    // One matching column is enough, and the state, reason and silence texts count too, not only
    // the names.
    for (int c = 0; c < ColumnCount; ++c)
        if (columnText(l, c).contains(m_text, Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace quarn::lockview
