// What names a process across machines, boots and containers, so that a lock's process can be
// proven to run or to have ended.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace quarn::liveness {

// What names the kernel instance a process runs in: the machine, the boot (the kernel's random
// boot id, new at every boot) and the process id namespace (a container has its own). Two
// processes can compare process ids only when all three are the same; a process of this machine
// from an earlier boot has ended.
struct Machine
{
    QString machineId;    // the system's machine id; empty when it has none (chroot, container)
    QString bootId;       // empty when it cannot be read
    QString pidNamespace; // "pid:[inode]"; empty when it cannot be read
    // Without a machine id: the id of the local file system that holds the database
    // (filesystemkind.h). Only processes of one kernel at a time can have a file open on a local
    // file system, so a row that names it was written here, in this boot or an earlier one; a
    // host elsewhere reaches the file over a shared file system and never records it. Empty when
    // the file system is not local or has no id.
    QString fileSystemId;

    // What a lock row records as the machine it was written on: the machine id, else the file
    // system's id; empty when there is neither.
    QString recorded() const;
    // Whether a row that recorded `machine` was written on this machine (by either name).
    bool isThisMachine(const QString &machine) const;

    // This process's, for the database file `databaseFile` (empty: none): the machine id from
    // /etc/machine-id, else /var/lib/dbus/machine-id (either only when it holds a well-formed id:
    // an image may carry "uninitialized" or an empty file); the boot from
    // /proc/sys/kernel/random/boot_id, the namespace from /proc/self/ns/pid.
    static Machine current(const QString &databaseFile = {});
};

// Whether `text` is a machine id as systemd writes one: 32 lowercase hexadecimal digits, not all
// zeros.
bool isMachineId(const QString &text);

// A process of this machine as seen now.
struct ProcessProbe
{
    bool exists = false;
    // Its start time in clock ticks after boot; nullopt when it exists but /proc does not show
    // it to us (mounted with hidepid, say).
    std::optional<std::int64_t> started;
    // It has ended and only waits for its parent to collect its exit status (a zombie).
    bool ended = false;
};

// Looks at process `pid`: kill(pid, 0) tells whether it exists at all (even one of another user),
// /proc/<pid>/stat when it started.
ProcessProbe probeProcess(std::int64_t pid);

// This process's id and start time.
std::int64_t currentPid();
std::int64_t currentStartTime();

// What a /proc/<pid>/stat line says: field 3 (the state) and field 22 (the start time), read
// after the command name, which may itself hold blanks and parentheses; nullopt when the line
// is not of that form.
struct StatFields
{
    char state = '?';
    std::int64_t started = 0;
};
std::optional<StatFields> parseStat(const QByteArray &statLine);

} // namespace quarn::liveness
