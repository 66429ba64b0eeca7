// The host's window "登录锁状态": every logon lock with what is known of its host (live, a
// garbage lock, unknown, and why), filtered and refreshed on demand or every few seconds, and
// the removal of exactly the selected locks that are proven dead. It judges and removes through
// locktable, as `quarn --sweep` does; it never decides liveness by itself.
#pragma once

#include "quarn/app/lockview/lockstatusmodel.h"

#include "quarn/data/journal.h"

#include "platform/com/unknown.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

namespace quarn::data {
class SqlConnection;
}

namespace quarn::lockview {

class LockStatusWindow final : public QWidget
{
    Q_OBJECT
public:
    // Shows a modal message as the host shows every message: text, classic box code (buttons,
    // icon, default button), caption. Returns the classic code of the button pressed.
    using ShowMessage = std::function<int(const QString &text, int code, const QString &caption)>;

    // Reads and removes through `connection`; removals are journalled as `who` (its module name
    // is set to JournalName).
    LockStatusWindow(platform::ComPtr<data::SqlConnection> connection, data::JournalContext who, ShowMessage showMessage,
                     QWidget *parent = nullptr);
    ~LockStatusWindow() override;

    static QString caption() { return QStringLiteral("登录锁状态"); }
    static inline const QString JournalName = QStringLiteral("quarn 登录锁状态");

    // Reads every lock again; the selection stays on the same locks. A failure keeps the rows
    // shown and says so in the status line.
    void refresh();
    // Asks to remove the selected garbage locks and removes those still proven dead.
    void clearSelectedGarbage();
    // The header and the selected rows, as shown (filtered, in the list's order), tab-separated.
    QString selectionAsTsv() const;
    void copySelection();

private:
    void buildControls();
    void updateStatusLine();
    void updateAutoRefresh();
    void closeWindow();
    QList<int> selectedSourceRows() const;
    QStringList selectedIdentities() const;
    void selectIdentities(const QStringList &identities);

    platform::ComPtr<data::SqlConnection> m_connection;
    data::JournalContext m_who;
    ShowMessage m_showMessage;

    LockStatusModel m_model;
    LockFilterModel m_filter;
    QTimer m_autoTimer;
    QDateTime m_readAt;
    QString m_readError;

    QLineEdit *m_filterEdit = nullptr;
    QComboBox *m_stateFilter = nullptr;
    QTableView *m_list = nullptr;
    QPushButton *m_refresh = nullptr, *m_clear = nullptr, *m_copy = nullptr, *m_close = nullptr;
    QCheckBox *m_autoRefresh = nullptr;
    QSpinBox *m_autoSeconds = nullptr;
    QLabel *m_statusLine = nullptr;
};

} // namespace quarn::lockview
