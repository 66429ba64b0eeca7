#pragma once

#include <QString>

namespace quarn {

// The component registry the host reads, first found of:
//  1. `explicitPath` (--registry);
//  2. QUARN_COMPONENT_REGISTRY;
//  3. the build tree's registry, when this binary runs from the build tree (the build registers
//     the module there, so a fresh build runs without installing anything);
//  4. components.json in the user's configuration folder (installed hosts).
QString chooseRegistryPath(const QString &explicitPath);

} // namespace quarn
