#include "buildtree.h"

namespace quarn {

QString buildTreeRegistry() { return {}; }

} // namespace quarn
