#pragma once

// The tasks that need no display: each runs under a QCoreApplication and ends the process with
// its exit code.

#include "quarn/app/cli/options.h"

namespace quarn {

// Does `run`'s task (any but Window, Help and Version) and returns the process's exit code: 0
// done, 1 failed, 2 an option that does not apply here (the reason is on standard error, in
// Chinese). The component registry's path is already chosen.
int runCommandLineTask(const CommandLine &run);

} // namespace quarn
