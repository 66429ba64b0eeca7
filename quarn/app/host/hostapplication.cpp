// HostApplication and HostEnvironment; every message box first ends the turn's read snapshot.
#include "quarn/app/host/hostapplication.h"

#include "quarn/app/process/cleanexit.h"

#include "quarn/app/host/mainwindow.h"
#include "quarn/app/host/messagebox.h"
#include "quarn/app/host/texts.h"

#include "platform/error.h"

#include <QApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMessages, "quarn.messages")

namespace quarn {

HostEnvironment::HostEnvironment(QString userId, platform::ComPtr<data::DataProvider> provider, MainWindow *window)
    : m_userId(std::move(userId))
    , m_provider(std::move(provider))
    , m_window(window)
{
}

platform::ComPtr<host::IDataProvider> HostEnvironment::provider()
{
    if (!m_provider)
        platform::raise(platform::errc::ObjectNotSet, QStringLiteral("HostEnvironment.Provider"),
                        QStringLiteral("宿主没有连接数据库"));
    return m_provider;
}

platform::ComPtr<host::IMainWindow> HostEnvironment::mainWindow()
{
    if (!m_window)
        platform::raise(platform::errc::ObjectNotSet, QStringLiteral("HostEnvironment.MainWindow"),
                        QStringLiteral("宿主主窗口已关闭"));
    return platform::makeObject<MainWindowObject>(m_window.data());
}

HostApplication::HostApplication(platform::ComPtr<HostEnvironment> environment)
    : m_environment(std::move(environment))
{
}

int HostApplication::showMessage(const QString &text, int buttons, const std::optional<QString> &caption)
{
    // Logged as well, so that a run without a display still tells what the user was told.
    qCInfo(lcMessages).noquote() << "message" << buttons << ":" << text;
    if (m_environment)
        m_environment->endReadSnapshot();
    // A host that is exiting on a signal asks nobody: a box would hold the exit up until someone
    // answers. It takes the answer a closed box gives (No, Cancel or OK).
    if (terminationSignals() > 0) {
        qWarning("quarn: 程序正在退出，这条消息不再显示：%s", qPrintable(text.simplified()));
        return MessageBoxLook::fromCode(buttons).escapeResult;
    }
    QWidget *parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    if (!parent && m_environment) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<MainWindow *>(w) && w->isVisible())
                parent = w;
    }
    return execMessageBox(parent, caption.value_or(texts::hostTitle()), text, buttons);
}

} // namespace quarn
