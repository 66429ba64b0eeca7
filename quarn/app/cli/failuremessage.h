#pragma once

// What a user reads when the host's start or a command-line task failed: a Chinese line that says
// what happened and what to do, then the database's address and the engine's own words where they
// help. Never an inner object's name.

#include <QString>
#include <QStringList>

namespace platform {
class Error;
}

namespace quarn::cli {

// `what` is the failed step ("无法启动", "无法读取登录锁"); `databaseUrl` the database it worked
// on, or empty when none. The first line reads "WHAT：REASON"; further lines are indented.
QStringList failureLines(const QString &what, const platform::Error &e, const QString &databaseUrl = {});

// The same on standard error, after "quarn: ".
void printFailure(const QString &what, const platform::Error &e, const QString &databaseUrl = {});

} // namespace quarn::cli
