// Creating and fetching the host's objects for a module, each empty reference raised as 91.
#include "hostservices.h"

#include "platform/com/registry.h"

namespace host {

namespace {
template<class T>
ComPtr<T> createdOnFirstUse(ComPtr<T> &kept, const QString &name)
{
    if (!kept)
        kept = platform::ComponentRegistry::instance().create<T>(T::clsid, name);
    return kept;
}
} // namespace

Services::~Services() { releaseAll(); }

ComPtr<IHostApplication> Services::application()
{
    return createdOnFirstUse(m_application, QStringLiteral("HostApplication"));
}

ComPtr<ISqlFormatter> Services::sqlFormatter()
{
    return createdOnFirstUse(m_formatter, QStringLiteral("SqlFormatter"));
}

ComPtr<IResourceLoader> Services::resourceLoader()
{
    return createdOnFirstUse(m_loader, QStringLiteral("ResourceLoader"));
}

ComPtr<IHostEnvironment> Services::environment()
{
    return checked(application()->environment(), "HostApplication.Environment");
}

ComPtr<IDatabaseConnection> Services::connection()
{
    const auto provider = checked(environment()->provider(), "HostEnvironment.Provider");
    return checked(provider->connection(), "DataProvider.Connection");
}

ComPtr<IMainWindow> Services::mainWindow()
{
    return checked(environment()->mainWindow(), "HostEnvironment.MainWindow");
}

int Services::showMessage(const QString &text, int buttons, const std::optional<QString> &caption)
{
    return application()->showMessage(text, buttons, caption);
}

void Services::releaseAll()
{
    // The reverse of the order in which a window's load meets them.
    m_loader.reset();
    m_formatter.reset();
    m_application.reset();
}

ComPtr<platform::IRecordset> query(IDatabaseConnection &connection, const QString &sql)
{
    return checked(connection.execute(sql, IDatabaseConnection::Text), "DatabaseConnection.Execute");
}

} // namespace host
