// The functions through which a host keeps its logon lock on a shared PostgreSQL server, and the
// rules of LogonInfo around them.
//
// A workstation's role holds no right to change LogonInfo: it writes its lock, proves it alive and
// removes it only through these functions, which the owner of the tables defines (SECURITY
// DEFINER, search_path pinned). They take the user from the account of session_user and the
// session from the backend, never from an argument:
//   quarn_lock_take(computer, projid, logintime, hostkey, proof, beat_every)
//       writes the lock of the session's account; refuses an empty or NULL workstation, one over
//       255 characters, a user over 64, a 17th lock of one account. A retry of the same key and
//       proof is no second lock.
//   quarn_lock_renew(hostkey, proof) -> 'live' | 'rebound' | 'gone'
//       the heartbeat: the server's time into HostBeat; after a lost session it binds the row to
//       the new one ('rebound'); 'gone' when the row is no longer there (removed by an
//       administrator): the host must not write it again.
//   quarn_lock_release(hostkey, proof) -> rows removed
//       the host's logoff; not journalled.
//   quarn_sweep_lock(hostkey) -> 'removed' | 'live' | 'unknown' | 'busy' | 'gone'
//       administrators: judges the lock on the server and removes it only when it is proven dead,
//       journalled as a sweep; 'busy' when its rows cannot be locked at once.
//   quarn_serving_since() -> Unix seconds
//       since when this server serves as it does now: its start, or the first time these
//       functions ran on its timeline after a promotion (recorded in ServerTimeline, which only
//       the owner may change). Anyone may ask; the liveness verdicts count from it.
// `proof` is a secret of the host run; the row keeps only its SHA-256, so reading every lock
// (as every account may) tells nobody how to renew or release another's.
//
// Liveness: the row names the backend of the host's session (HostBackendPid, HostRole) and a tag
// the function set as that session's application_name (HostSessionTag). pid, role and
// application_name of every session are visible to every role, and only the session itself can
// change its own application_name, so no other role can make a dead lock look live, nor a live
// one dead. (A backend's start time would be the obvious proof, but the server shows it only to
// the backend's own role and to pg_read_all_stats, which neither the owner nor an administrator
// needs to have.)
#pragma once

#include <QString>
#include <QStringList>

namespace quarn::data::lockfunctions {

// The number of the rules these statements make (quarn_schema_version()): a host refuses to
// start on a database whose rules are older until the owner ran --create.
inline constexpr int SchemaVersion = 3;

// The bounds the functions keep.
inline constexpr int MaxComputerLength = 255, MaxUserIdLength = 64, MaxLocksPerAccount = 16;
// After a server restart or a promotion a running host's session is back within its heartbeat
// periods and the time a connection may take to open, this (the host's liveness judges by the
// same).
inline constexpr int ReconnectAllowanceSeconds = 15;

// Functions, rules and guards for a database whose tables exist; `schema` is the quoted schema
// of the host's tables. Each can be run again.
QStringList schemaStatements(const QString &schema);

// The functions' signatures, for grants: what every account's role may run, and what only an
// administrator's may.
QStringList accountFunctions();
QStringList administratorFunctions();

} // namespace quarn::data::lockfunctions
