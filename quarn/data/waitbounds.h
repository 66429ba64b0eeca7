#pragma once

// How long the host waits for the database, each bound in one place. Past a bound the statement
// fails with one message saying the database is busy and how long it waited.

namespace quarn::data::bounds {

// A statement waiting for another connection's lock: PostgreSQL's lock_timeout of every session,
// SQLite's busy time of every connection.
inline constexpr int LockWaitMs = 5000;
// One PostgreSQL statement running at all (statement_timeout of every session); the longest
// listing of a large lock table takes a few seconds.
inline constexpr int StatementMs = 60000;
// Opening a PostgreSQL connection (libpq's connect_timeout, for each host a connection string
// names), unless the string sets its own.
inline constexpr int ConnectSeconds = 10;
// The client's own bound on every exchange with a PostgreSQL server on an open connection: the
// statement bound and this much more for the server's answer, which normally ends the statement
// itself first. Past it the server counts as gone (it stopped answering without closing the
// connection: a frozen machine, a cable pulled between switch and server) and the connection
// as lost.
inline constexpr int AnswerGraceMs = 5000;
// Data sent to the server and not acknowledged by its machine for this long ends the connection
// (libpq's tcp_user_timeout, unless the string sets its own).
inline constexpr int TcpUserTimeoutMs = 30000;
// A cancel request (a connection of its own to the server) is waited for this long; a statement
// whose server has not answered the request this long after it was made is given up, and its
// connection counts as lost.
inline constexpr int CancelRequestMs = 2000;
inline constexpr int CancelAnswerMs = 2000;

// The server notices a client that went away: while a statement runs, it checks the client's
// socket this often (client_connection_check_interval); on an idle connection TCP keepalive
// probes start after KeepaliveIdleSeconds and give up after KeepaliveCount unanswered probes
// KeepaliveIntervalSeconds apart (the session's tcp_keepalives_*, and libpq's own keepalives
// for a server that vanished). A dead machine's session ends within about a minute.
inline constexpr int ClientCheckIntervalMs = 2000;
inline constexpr int KeepaliveIdleSeconds = 30;
inline constexpr int KeepaliveIntervalSeconds = 10;
inline constexpr int KeepaliveCount = 3;

// The host's own statements (writing its logon lock at start, removing it at exit) are tried
// again after a lost connection or a busy database until this long after the first try; the
// last try may still take up to LockWaitMs (or a connect, ConnectSeconds).
inline constexpr int HostRetryMs = 10000;
// Between tries after a lost or refused connection (a server restarting).
inline constexpr int HostRetryPauseMs = 250;

// After SIGTERM or SIGINT the host is gone within this time, whatever blocks it: the orderly
// exit (a blocked statement cancelled, the logon lock removed with HostRetryMs) has this long
// before the process ends itself, saying so in the log.
inline constexpr int ExitMs = HostRetryMs + LockWaitMs + 10000;

} // namespace quarn::data::bounds
