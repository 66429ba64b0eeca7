// The build tree's registry, for the `quarn` that runs from the build tree's bin folder only.
#include "quarn/app/cli/buildtree.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace quarn {

QString buildTreeRegistry()
{
    const QString here = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    if (!here.isEmpty() && here == QFileInfo(QStringLiteral(QUARN_BUILD_BIN_DIR)).canonicalFilePath())
        return QStringLiteral(QUARN_BUILD_REGISTRY);
    return {};
}

} // namespace quarn
