// Which component registry file the host reads, in one place, so that the command line, the
// environment and the build tree decide it in a fixed order.
#pragma once

#include <QString>

namespace quarn {

// The component registry the host reads, first found of:
//  1. `explicitPath` (--registry);
//  2. QUARN_COMPONENT_REGISTRY;
//  3. `buildTreeRegistry`, when this binary runs from the build tree (buildtree.h);
//  4. none chosen (an empty path): the platform's default, the user's components.json in the
//     configuration folder, then the system-wide ones (where the package registers the module).
QString chooseRegistryPath(const QString &explicitPath, const QString &buildTreeRegistry);

} // namespace quarn
