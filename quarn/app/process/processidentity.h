#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace quarn::liveness {

// What names the kernel instance a process runs in: the machine (systemd's machine id), the boot
// (the kernel's random boot id, new at every boot) and the process id namespace (a container has
// its own). Two processes can compare process ids only when all three are the same.
struct Machine
{
    QString machineId;    // empty when the system has none
    QString bootId;       // empty when it cannot be read
    QString pidNamespace; // "pid:[inode]"; empty when it cannot be read

    // This process's, read from /etc/machine-id, /proc/sys/kernel/random/boot_id and
    // /proc/self/ns/pid.
    static Machine current();
};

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
