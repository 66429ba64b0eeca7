#include "quarn/app/cli/buildtree.h"

namespace quarn {

QString buildTreeRegistry() { return {}; }

} // namespace quarn
