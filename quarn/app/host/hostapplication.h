// The host objects a module reaches through the component model: HostApplication (message box,
// environment) and HostEnvironment (who is logged on, the database, the frame).
#pragma once

#include "host/hostinterfaces.h"
#include "quarn/data/dataprovider.h"

#include <QPointer>

#include <functional>

namespace quarn {

class MainWindow;

// The host environment: who is logged on, the database and the frame.
class HostEnvironment final : public platform::Object<host::IHostEnvironment>
{
public:
    HostEnvironment(QString userId, platform::ComPtr<data::DataProvider> provider, MainWindow *window);

    QString currentUserId() override { return m_userId; }
    // Raises when the host runs without a database.
    platform::ComPtr<host::IDataProvider> provider() override;
    platform::ComPtr<host::IMainWindow> mainWindow() override;

    // Ends the read snapshot of this turn's reads, if the database has one open: before a message
    // box, whose event loop may run for as long as the user takes.
    void endReadSnapshot()
    {
        if (m_provider)
            m_provider->sqlConnection()->endReadSnapshot();
    }

private:
    QString m_userId;
    platform::ComPtr<data::DataProvider> m_provider;
    QPointer<MainWindow> m_window;
};

// The application object that modules create by its class identity: the one instance of the
// running host.
class HostApplication final : public platform::Object<host::IHostApplication>
{
public:
    explicit HostApplication(platform::ComPtr<HostEnvironment> environment);

    // A real modal box over the frame (or over whatever modal window is up).
    int showMessage(const QString &text, int buttons, const std::optional<QString> &caption) override;
    platform::ComPtr<host::IHostEnvironment> environment() override { return m_environment; }

    // Drops the environment at shutdown; later calls of environment() see none.
    void detach() { m_environment.reset(); }

private:
    platform::ComPtr<HostEnvironment> m_environment;
};

} // namespace quarn
