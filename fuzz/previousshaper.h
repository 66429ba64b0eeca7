// The previous implementation of quarn::data::shapeOf, kept for comparison (see the .cpp).
#pragma once

#include "quarn/data/statementshape.h"

namespace previousshaper {

std::optional<quarn::data::StatementShape> shapeOf(QStringView sql, quarn::data::Engine engine);

} // namespace previousshaper
