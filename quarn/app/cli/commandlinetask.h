#pragma once

#include "quarn/app/cli/options.h"

namespace platform {
class Error;
}

namespace quarn {

// Does the work of an option that needs no display (HostOptions::needsDisplay() is false) and
// returns the process's exit code: 0 done, 1 failed, 2 an option that does not apply here (the
// reason is on standard error). Runs under
// a QCoreApplication; the component registry's path is already chosen.
int runCommandLineTask(const HostOptions &options);

// "quarn: WHAT: DESCRIPTION (SOURCE)" on standard error.
void printError(const QString &what, const platform::Error &e);

} // namespace quarn
