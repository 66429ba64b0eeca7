// The deleters of pghandles.h, where libpq's header is at hand.

#include "pghandles.h"

#include <libpq-fe.h>

namespace quarn::data {

void PgConnectionClose::operator()(pg_conn *conn) const { PQfinish(conn); }
void PgResultClear::operator()(pg_result *result) const { PQclear(result); }
void PgCancelFree::operator()(pg_cancel *cancel) const { PQfreeCancel(cancel); }

} // namespace quarn::data
