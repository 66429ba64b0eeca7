// The frame's menus, its area for modules' windows and its status bar.
#include "quarn/app/host/mainwindow.h"

#include "quarn/app/host/texts.h"

#include "platform/controls/form.h"
#include "platform/dispatchguard.h"
#include "platform/error.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

namespace quarn {

// Builds the frame around one MDI area, relays menu choices as commandRequested signals, and lets
// modules reach the frame through MainWindowObject. A module's form goes through
// MainWindowObject::showChild to MainWindow::showChild, which wraps a new form in a subwindow or
// brings its existing one forward. Activation then travels back from the MDI area to the form. The
// MDI area must exist before createMenus(), whose window actions connect to it. MainWindowObject
// holds the frame weakly and raises once it is gone.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("QuarnMainWindow"));
    setWindowTitle(texts::hostTitle());
    resize(960, 640);

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);
    // The module's window learns of its activation only through the host.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [](QMdiSubWindow *sub) {
        platform::guardDispatch("MainWindow::subWindowActivated", [sub] {
            // Qt passes a null subwindow when none is active, and a frame may hold no form; both
            // cases end here without a notification.
            if (auto *form = sub ? qobject_cast<platform::Form *>(sub->widget()) : nullptr)
                form->notifyActivated();
        });
    });

    createMenus();
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("noticeLabel"));
    m_notice->setStyleSheet(QStringLiteral("color: #b3261e; font-weight: bold;"));
    m_notice->hide();
    statusBar()->addPermanentWidget(m_notice);
    m_session = new QLabel(this);
    m_session->setObjectName(QStringLiteral("sessionLabel"));
    statusBar()->addPermanentWidget(m_session);
    setStatusText(texts::ready());
}

void MainWindow::createMenus()
{
    QMenu *system = menuBar()->addMenu(QStringLiteral("系统(&S)"));
    QAction *spy = system->addAction(texts::logonManagerAction());
    spy->setObjectName(QStringLiteral("actionLogonManager"));
    spy->setStatusTip(QStringLiteral("查看并清除用户登录锁"));
    connect(spy, &QAction::triggered, this, [this] { emit commandRequested(QStringLiteral("SPY")); });
    m_lockStatus = system->addAction(texts::lockStatusAction());
    m_lockStatus->setObjectName(QStringLiteral("actionLockStatus"));
    connect(m_lockStatus, &QAction::triggered, this, [this] { emit commandRequested(texts::lockStatusCommand()); });
    // Needs m_lockStatus set above. The action starts disabled and stays so until
    // setLockStatusAllowed(true) is called.
    setLockStatusAllowed(false);
    system->addSeparator();
    QAction *quit = system->addAction(QStringLiteral("退出(&X)"));
    quit->setObjectName(QStringLiteral("actionQuit"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu *window = menuBar()->addMenu(QStringLiteral("窗口(&W)"));
    connect(window->addAction(QStringLiteral("层叠(&C)")), &QAction::triggered, m_mdi, &QMdiArea::cascadeSubWindows);
    connect(window->addAction(QStringLiteral("平铺(&T)")), &QAction::triggered, m_mdi, &QMdiArea::tileSubWindows);
    connect(window->addAction(QStringLiteral("全部关闭(&A)")), &QAction::triggered, m_mdi, &QMdiArea::closeAllSubWindows);
}

// Searches the MDI area's own list, so no separate record of adopted forms has to be kept in step;
// nullptr means the form is not adopted yet.
QMdiSubWindow *MainWindow::subWindowOf(const platform::Form *form) const
{
    for (QMdiSubWindow *sub : m_mdi->subWindowList())
        if (sub->widget() == form)
            return sub;
    return nullptr;
}

void MainWindow::showChild(platform::Form *form)
{
    if (QMdiSubWindow *sub = subWindowOf(form)) {
        form->showForm();
        // Brings a minimized or maximized frame back to normal size before it is raised.
        sub->showNormal();
        sub->raise();
        if (m_mdi->activeSubWindow() == sub)
            form->notifyActivated(); // already active: Qt sends no activation, the caller still asked for one
        else
            m_mdi->setActiveSubWindow(sub);
        // Leaving here also keeps the unloaded handler below to one connection per adoption,
        // however often the form is shown.
        return;
    }

    // The form has no layout to give a size hint: its frame fits around the size it was made with.
    const QSize designSize = form->size();
    QMdiSubWindow *sub = m_mdi->addSubWindow(form);
    sub->setWindowIcon(form->windowIcon());
    try {
        // Loads the form inside its frame but before the frame is visible, so a failing load never
        // shows an empty window.
        form->showForm();
    } catch (...) {
        // The half-loaded window goes with its frame; the module makes a new one next time.
        delete sub;
        throw;
    }
    sub->show();
    // The difference of the two sizes is what the frame adds. With a 400×300 design, a 212×230
    // frame around a 200×200 form adds 12×30, so the frame becomes 412×330.
    sub->resize(designSize + (sub->size() - form->size()));
    m_mdi->setActiveSubWindow(sub);
    // A form that closes itself leaves its frame behind empty: close the frame too.
    connect(form, &platform::Form::unloaded, sub, [sub = QPointer<QMdiSubWindow>(sub)] {
        // Waits for the next pass of the event loop, so the form's own unloading finishes first.
        // The frame is checked again then, because it may be gone, hidden or still holding a
        // widget.
        QTimer::singleShot(0, sub, [sub] {
            if (sub && sub->isVisible() && !sub->widget())
                sub->close();
        });
    });
}

void MainWindow::recalcLayout()
{
    ++m_recalcCount;
    if (QLayout *l = layout()) {
        // Drops the cached geometry first; activate() does nothing for a layout that still counts
        // as up to date.
        l->invalidate();
        l->activate();
    }
}

void MainWindow::setSessionText(const QString &text) { m_session->setText(text); }

void MainWindow::setStatusText(const QString &text) { statusBar()->showMessage(text); }

void MainWindow::setNotice(const QString &text)
{
    m_notice->setText(text);
    m_notice->setAccessibleName(text);
    // An empty text hides the label, so clearing the notice leaves no gap in the status bar.
    m_notice->setVisible(!text.isEmpty());
}

void MainWindow::setLockStatusAllowed(bool allowed)
{
    m_lockStatus->setEnabled(allowed);
    m_lockStatus->setStatusTip(allowed ? QStringLiteral("查看每个登录锁是否仍在使用，并清除已证实的垃圾锁")
                                       : QStringLiteral("只有管理员可以查看登录锁状态；请以管理员身份登录"));
}

// The QPointer turns null when Qt destroys the window, so a late call from a module raises an
// error instead of using a dead pointer.
MainWindow &MainWindowObject::frame() const
{
    if (!m_window)
        platform::raise(platform::errc::ObjectNotSet, QStringLiteral("MainWindow"),
                        QStringLiteral("宿主主窗口已关闭"));
    return *m_window;
}

// The form is checked before the frame, so a null form raises even when the window is closed too.
void MainWindowObject::showChild(QPointer<platform::Form> &window)
{
    if (!window)
        platform::raise(platform::errc::ObjectNotSet, QStringLiteral("MainWindow.ShowChild"));
    frame().showChild(window);
}

platform::ComPtr<platform::IUnknown> MainWindowObject::layoutHost()
{
    // The returned object can outlive this one, so its method captures its own weak pointer to the
    // window instead of `this`, and checks it again on each call.
    QPointer<MainWindow> target(&frame());
    const auto object = platform::makeObject<platform::DispatchObject>(std::map<QString, platform::DispatchObject::Method>{
        {QStringLiteral("RecalcLayout"), [target](const platform::VariantList &) {
             if (!target)
                 platform::raise(platform::errc::ObjectNotSet, QStringLiteral("LayoutHost.RecalcLayout"),
                                 QStringLiteral("宿主主窗口已关闭"));
             target->recalcLayout();
             return platform::Variant();
         }}});
    return object.query<platform::IUnknown>();
}

} // namespace quarn
