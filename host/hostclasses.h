#pragma once

#include "host/hostinterfaces.h"

namespace host {

// For a host: registers its own classes in-process, each handing out its one instance: modules that
// create HostApplication, SqlFormatter or ResourceLoader by class identity all meet these.
void registerHostClasses(platform::ComPtr<host::IHostApplication> application,
                         platform::ComPtr<host::ISqlFormatter> formatter,
                         platform::ComPtr<host::IResourceLoader> loader);
void revokeHostClasses();

} // namespace host
