// Creating and fetching the host's objects for a module, each empty reference raised as 91.
#include "hostservices.h"

#include "platform/com/registry.h"

namespace host {

namespace {
// The kept object, created on first use. The getters made once per looked-up row call through
// the reference kept here, without one of their own: the kept one lasts until releaseAll() or the
// destructor, and a procedure holds this object (as a shared owner) while it calls.
template<class T>
T &createdOnFirstUse(ComPtr<T> &kept, const QString &name)
{
    if (!kept)
        kept = platform::ComponentRegistry::instance().create<T>(T::clsid, name);
    return *kept;
}

const QString kApplication = QStringLiteral("HostApplication");
const QString kFormatter = QStringLiteral("SqlFormatter");
} // namespace

Services::~Services() { releaseAll(); }

ComPtr<IHostApplication> Services::application()
{
    createdOnFirstUse(m_application, kApplication);
    return m_application;
}

ComPtr<ISqlFormatter> Services::sqlFormatter()
{
    createdOnFirstUse(m_formatter, kFormatter);
    return m_formatter;
}

ComPtr<IResourceLoader> Services::resourceLoader()
{
    createdOnFirstUse(m_loader, QStringLiteral("ResourceLoader"));
    return m_loader;
}

QString Services::formatSql(const QString &pattern, const VariantList &args)
{
    return createdOnFirstUse(m_formatter, kFormatter).formatSql(pattern, args);
}

ComPtr<IHostEnvironment> Services::environment()
{
    return checked(createdOnFirstUse(m_application, kApplication).environment(), "HostApplication.Environment");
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
    // Its own reference: the message box runs an event loop, in which the host may do anything.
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
