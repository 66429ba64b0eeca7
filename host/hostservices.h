#pragma once

#include "hostinterfaces.h"

namespace host {

// The module's way to the host. Three objects are created on first use by class identity through
// the component model and kept for the module's lifetime; everything else is fetched afresh for
// each use, and the caller releases it (by letting the ComPtr go) before its procedure returns.
// A class the host has not registered raises 429 naming the class.
class Services
{
public:
    static ComPtr<IHostApplication> application();
    static ComPtr<ISqlFormatter> sqlFormatter();
    static ComPtr<IResourceLoader> resourceLoader();

    // Drops the module-wide references (the module is going away).
    static void releaseAll();
};

// HostApplication.Environment.Provider.Connection; the objects in between are released at once.
ComPtr<IDatabaseConnection> connection();
// HostApplication.ShowMessage; returns the pressed button's code.
int showMessage(const QString &text, int buttons, const std::optional<QString> &caption = std::nullopt);

} // namespace host
