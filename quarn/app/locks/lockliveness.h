// The verdict on a logon lock: live, dead (a garbage lock) or unknown, from what the row
// records and what this machine and the server can prove. Never judged by its age.
#pragma once

#include "quarn/app/process/processidentity.h"

#include "quarn/data/lockfunctions.h"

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
    std::optional<std::int64_t> pid, started, session, beat, beatEvery, backendPid;
    std::optional<QString> machine, boot, pidNamespace, role, sessionTag;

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
// A lock whose host's server session is gone stays unknown for three heartbeat periods after its
// last beat (a running host has re-bound it to a new session by then); after a server restart
// or a promotion, for three periods and this from then (the first statement after it may fail,
// the next reconnects, and a connection may take this long to open).
inline constexpr int ReconnectAllowanceSeconds = data::lockfunctions::ReconnectAllowanceSeconds;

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
    // Every session of this database as sessionKey() of its pid, role and application_name
    // (pg_stat_activity: visible to every role).
    QSet<QString> sessions;
    // Since when the server has served as it does now (quarn_serving_since(): its start, or the
    // first sighting of its timeline after a promotion), and now; Unix seconds, the server's clock.
    std::int64_t servingSince = 0, now = 0;

    static QString sessionKey(std::int64_t pid, const QString &role, const QString &tag);
};
Verdict judgeOnPostgres(const HostFacts &facts, const ServerView &view);

} // namespace quarn::liveness
