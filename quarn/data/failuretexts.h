// The Chinese lines users read when a statement failed for a reason of the connection (lost,
// busy, cancelled, too long), each followed by the engine's own text.
#pragma once

#include <QString>

namespace quarn::data {

// What the user reads when the database could not do a statement for a reason of the
// connection: one line in Chinese naming what happened, then the engine's or server's own text
// on one line. The caller has already masked secrets in `engineText`.
namespace failuretext {

// The statement never reached the server: the connection was gone and could not be made again.
QString refused(const QString &engineText);
// The connection broke while the statement ran: for a change, whether it was committed is not
// known; a read simply did not finish.
QString lostDuring(bool changesData, const QString &engineText);
// The connection had broken while idle inside a transaction: the server has rolled it back, and
// the statement was not sent.
QString lostTransaction(const QString &engineText);
// A lock wait ran past its bound; nothing was changed.
QString lockWait(double waitedSeconds, const QString &engineText);
// A statement ran past the statement bound and was ended by the server.
QString statementTime(double waitedSeconds, int boundSeconds, const QString &engineText);
// The host asked for the statement to end, or refused to start it, because it is exiting.
QString cancelledForExit(const QString &engineText);

// The server stopped answering on an open connection: nothing came for `waitedSeconds`, the
// connection is given up. For a change, whether it was committed is not known.
QString noAnswer(bool changesData, double waitedSeconds);
// A PostgreSQL connection could not be opened: one Chinese line naming the cause where libpq's
// text shows it (TLS certificate, host name, no writable server...), then libpq's text.
QString openFailed(const QString &engineText);

// `text` on one line: libpq's messages run over several, indented with tabs.
QString oneLine(const QString &text);

} // namespace failuretext
} // namespace quarn::data
