// Reads the host's statement bound from its environment (see the header).

#include "quarn/app/host/statementbound.h"

#include "quarn/data/waitbounds.h"

#include <QtGlobal>

namespace quarn {

int statementBoundMs()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("QUARN_STATEMENT_SECONDS", &ok);
    return ok && seconds >= MinStatementSeconds && seconds <= MaxStatementSeconds ? seconds * 1000
                                                                                 : data::bounds::StatementMs;
}

} // namespace quarn
