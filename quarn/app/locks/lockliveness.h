// The verdict on a logon lock: live, dead (a garbage lock) or unknown, from what the row
// records and what this machine and the server can prove. Never judged by its age.
#pragma once

#include "quarn/app/process/processidentity.h"

#include "platform/variant.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace quarn::liveness {

// A logon lock is live while the host that wrote it runs, dead (a garbage lock) once that is
// proven to have ended, and unknown when neither can be proven. Never judged by its age.
enum class LockState { Live, Dead, Unknown };

// "在线", "垃圾锁", "未知".
QString stateText(LockState state);
// "live", "garbage", "unknown": the state in --state and in the listings for programs.
QString stateKey(LockState state);

// The host columns of one LogonInfo row; a Null (or a column the table lacks) is nullopt.
struct HostFacts
{
    std::optional<QString> key;
    std::optional<std::int64_t> pid, started, session, beat, beatEvery;
    std::optional<QString> machine, boot, pidNamespace;

    // From a row read with "select *": columns are found by name in any letter case.
    static HostFacts fromRow(const QStringList &columnNames, const platform::VariantList &values);
};

struct Verdict
{
    LockState state = LockState::Unknown;
    QString why; // for the administrator, in Chinese
    // For how long the host has said nothing: seconds since the heartbeat the row carries, where
    // the host renews one there; nullopt where it does not.
    std::optional<std::int64_t> silentSeconds = std::nullopt;
};

// How often a host renews its heartbeat unless told otherwise (QUARN_HEARTBEAT_SECONDS), and the
// bounds a row's promise must lie in to be believed.
inline constexpr int DefaultHeartbeatSeconds = 10;
inline constexpr int MinHeartbeatSeconds = 1, MaxHeartbeatSeconds = 3600;
// A heartbeat is fresh while it is younger than two promised periods plus this (a beat may be
// held up by a busy database), and not from further ahead of our clock than this.
inline constexpr int HeartbeatSlackSeconds = 5;
inline constexpr int ClockAheadSeconds = 60;
// After a PostgreSQL server restart a running host takes its session lock up again within its
// heartbeat period (the first statement after the restart may fail, the next reconnects), plus
// the time a connection may take to open; only past three periods and this is it proven gone.
inline constexpr int ReconnectAllowanceSeconds = 15;

// The heartbeat period this host promises: QUARN_HEARTBEAT_SECONDS within the bounds, else the
// default.
int heartbeatSeconds();

// Names the file an SQLite connection has open (one row, one column): without a machine id the
// machine is named by that file's file system (Machine::fileSystemId).
inline constexpr const char *SqliteFileStatement = "select file from pragma_database_list where name = 'main'";

// SQLite: what this machine sees now.
struct LocalView
{
    Machine machine;
    std::int64_t now = 0; // Unix seconds, this machine's clock
    std::function<ProcessProbe(std::int64_t pid)> probe = probeProcess;

    // As seen by a reader of the SQLite file `databaseFile`.
    static LocalView current(const QString &databaseFile);
};
Verdict judgeOnSqlite(const HostFacts &facts, const LocalView &view);

// PostgreSQL: what the server says now.
struct ServerView
{
    QSet<std::int64_t> heldKeys; // session advisory locks of this database (pg_locks)
    std::int64_t serverStart = 0, now = 0; // Unix seconds, the server's clock
};
Verdict judgeOnPostgres(const HostFacts &facts, const ServerView &view);

// The two 32-bit halves under which pg_locks shows a session advisory lock on a 64-bit key.
inline std::uint32_t keyHigh(std::int64_t key) { return std::uint32_t(std::uint64_t(key) >> 32); }
inline std::uint32_t keyLow(std::int64_t key) { return std::uint32_t(std::uint64_t(key)); }

} // namespace quarn::liveness
