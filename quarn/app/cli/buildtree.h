// Which component registry a binary run from the build tree reads, so that a fresh build runs
// without installing; the installed binary links installedtree.cpp instead and knows no build folder.
#pragma once

#include <QString>

namespace quarn {

// The registry the build writes for the binary that runs from the build tree, so that a fresh
// build runs without installing anything; empty for the installed binary, which knows no build
// folder (buildtree.cpp and installedtree.cpp, one linked into each).
QString buildTreeRegistry();

} // namespace quarn
