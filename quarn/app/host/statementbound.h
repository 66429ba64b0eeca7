#pragma once

// How long one PostgreSQL statement of this host may run: QUARN_STATEMENT_SECONDS (a site with
// very large tables may need more; a test of a server that stops answering, less), else the
// data layer's bound. The client waits for any answer of the server this long and
// data::bounds::AnswerGraceMs more before it gives the connection up.

namespace quarn {

inline constexpr int MinStatementSeconds = 1, MaxStatementSeconds = 3600;

int statementBoundMs();

} // namespace quarn
