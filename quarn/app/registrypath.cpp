/*
 * Picks the component registry's path from the explicit argument, the environment and the folder
 * of the running binary, stopping at the first that applies.
 */
#include "registrypath.h"

#include "platform/com/registryfile.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace quarn {

QString chooseRegistryPath(const QString &explicitPath)
{
    if (!explicitPath.isEmpty())
        return QFileInfo(explicitPath).absoluteFilePath();
    if (!qEnvironmentVariableIsEmpty("QUARN_COMPONENT_REGISTRY"))
        return platform::RegistryFile::defaultPath();
#if defined(QUARN_BUILD_BIN_DIR) && defined(QUARN_BUILD_REGISTRY)
    const QString here = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    // canonicalFilePath() is empty for a missing folder, so two missing folders would otherwise
    // compare equal.
    if (!here.isEmpty() && here == QFileInfo(QStringLiteral(QUARN_BUILD_BIN_DIR)).canonicalFilePath())
        return QStringLiteral(QUARN_BUILD_REGISTRY);
#endif
    return platform::RegistryFile::defaultPath();
}

} // namespace quarn
