// Memory growth of a refresh, measured in a process of its own so that nothing else is counted.
#pragma once

#include <QString>

namespace bench {

// Growth of peak resident memory while the manager window fills with the rows of `database`,
// measured in a process of its own so that nothing else this program did is counted.
struct MemoryGrowth
{
    int rows = 0;
    double peakBytesPerRow = 0;     // VmHWM after the fill minus VmRSS before it, per row
    double residentBytesPerRow = 0; // VmRSS after minus before, per row
    bool peakReset = false;         // false: the peak could not be reset, the baseline is the earlier peak
};

// Copies `database`, empties its LogonInfo, opens the window on it in a child process (this
// program with --memory-child), puts the rows back, and has the child refresh.
MemoryGrowth measureMemoryGrowth(const QString &database, const QString &folder);

// The child's side; returns the process exit code.
int memoryChild(const QString &database);

} // namespace bench
