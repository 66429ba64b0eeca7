// Choosing the registry file: --registry, QUARN_COMPONENT_REGISTRY, the build tree's, or the default.
#include "quarn/app/cli/registrypath.h"

#include "platform/com/registryfile.h"

#include <QFileInfo>

namespace quarn {

QString chooseRegistryPath(const QString &explicitPath, const QString &buildTreeRegistry)
{
    if (!explicitPath.isEmpty())
        return QFileInfo(explicitPath).absoluteFilePath();
    if (!qEnvironmentVariableIsEmpty("QUARN_COMPONENT_REGISTRY"))
        return platform::RegistryFile::defaultPath();
    return buildTreeRegistry;
}

} // namespace quarn
