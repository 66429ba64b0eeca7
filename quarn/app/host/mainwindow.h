// The host's frame: menus, the area that holds the modules' windows, and the status bar.
#pragma once

#include "host/hostinterfaces.h"

#include <QMainWindow>
#include <QPointer>

class QLabel;
class QMdiArea;
class QMdiSubWindow;

namespace platform {
class Form;
}

namespace quarn {

// The host's frame: menus, an MDI area for the modules' windows and a status bar.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    QMdiArea *mdiArea() const { return m_mdi; }

    // Adopts `form` as an MDI child (the frame owns it from then on) and shows it, which loads it;
    // a failing load deletes the child again and raises to the caller. An adopted form is
    // activated and raised instead.
    void showChild(platform::Form *form);
    // The frame's layout pass, for modules that changed their docked bars.
    void recalcLayout();
    int recalcLayoutCount() const { return m_recalcCount; }

    void setSessionText(const QString &text);
    void setStatusText(const QString &text);
    // A standing notice beside the session (empty: none), which other status texts do not hide.
    void setNotice(const QString &text);
    // Whether this session may open the lock status window (administrators only).
    void setLockStatusAllowed(bool allowed);

signals:
    // The user asked for a command: "SPY" goes to the module, "LOCKS" is the host's own.
    void commandRequested(const QString &command);

private:
    void createMenus();
    QMdiSubWindow *subWindowOf(const platform::Form *form) const;

    QMdiArea *m_mdi = nullptr;
    QLabel *m_session = nullptr;
    QLabel *m_notice = nullptr;
    QAction *m_lockStatus = nullptr;
    int m_recalcCount = 0;
};

// MainWindow as the module sees it; fetched afresh for each use, it refers to the one frame.
class MainWindowObject final : public platform::Object<host::IMainWindow>
{
public:
    explicit MainWindowObject(MainWindow *window) : m_window(window) {}

    void showChild(QPointer<platform::Form> &window) override;
    platform::ComPtr<platform::IUnknown> layoutHost() override;

private:
    MainWindow &frame() const;
    QPointer<MainWindow> m_window;
};

} // namespace quarn
