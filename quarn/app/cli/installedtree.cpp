// The installed `quarn` knows no build tree: no registry of the build's is ever read.
#include "quarn/app/cli/buildtree.h"

namespace quarn {

QString buildTreeRegistry() { return {}; }

} // namespace quarn
