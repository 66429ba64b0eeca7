#pragma once

#include <QString>

namespace quarn {

// The registry the build writes for the binary that runs from the build tree, so that a fresh
// build runs without installing anything; empty for the installed binary, which knows no build
// folder (buildtree.cpp and installedtree.cpp, one linked into each).
QString buildTreeRegistry();

} // namespace quarn
