// The module's one way to the host: the host objects it creates on first use and keeps, the ones
// it fetches for each use, every reference checked.
#pragma once

#include "hostinterfaces.h"
#include "platform/error.h"

namespace host {

// Raises 91 ("Object variable or With block variable not set") with `call` as the source when
// `reference` is empty; hands it back otherwise.
template<class T>
ComPtr<T> checked(ComPtr<T> reference, const char *call)
{
    if (!reference)
        platform::raise(platform::errc::ObjectNotSet, QString::fromLatin1(call));
    return reference;
}

// The module's way to the host. Three objects are created on first use by class identity through
// the component model and kept for as long as this object lives (a class the host has not
// registered raises 429 naming the class); everything else is fetched afresh for each use, and
// the caller releases it (by letting the ComPtr go) before its procedure returns. Every reference
// the host hands back is checked: an empty one raises 91 naming the call.
//
// Ownership: shared by the module's context and by each of the module's windows (std::shared_ptr);
// the last of them to go releases the host objects, in the order loader, formatter, application.
// Used on the host's user-interface thread only.
class Services
{
public:
    Services() = default;
    ~Services();
    Services(const Services &) = delete;
    Services &operator=(const Services &) = delete;

    ComPtr<IHostApplication> application();
    ComPtr<ISqlFormatter> sqlFormatter();
    ComPtr<IResourceLoader> resourceLoader();
    // SqlFormatter.FormatSql, called on the kept formatter without a reference of its own.
    QString formatSql(const QString &pattern, const VariantList &args);

    // HostApplication.Environment.
    ComPtr<IHostEnvironment> environment();
    // HostApplication.Environment.Provider.Connection; the objects in between are released at once.
    ComPtr<IDatabaseConnection> connection();
    // HostApplication.Environment.MainWindow.
    ComPtr<IMainWindow> mainWindow();
    // HostApplication.ShowMessage; returns the pressed button's code.
    int showMessage(const QString &text, int buttons, const std::optional<QString> &caption = std::nullopt);

    // Drops the three kept objects now (loader, formatter, application); the next use creates them
    // anew.
    void releaseAll();

private:
    ComPtr<IHostApplication> m_application;
    ComPtr<ISqlFormatter> m_formatter;
    ComPtr<IResourceLoader> m_loader;
};

// DatabaseConnection.Execute for a statement whose rows are read: an empty result raises 91.
ComPtr<platform::IRecordset> query(IDatabaseConnection &connection, const QString &sql);

} // namespace host
