#pragma once

// The manual page quarn(1), made at build time from the option table and the exit codes that
// --help shows too, with the paths the package installs.

#include <QString>

namespace quarn::cli {

struct InstalledPaths
{
    QString binary;         // /usr/bin/quarn
    QString module;         // /usr/lib/quarn/modules/VelmorLogonSpy.so
    QString systemRegistry; // /etc/xdg/quarn/components.json
    QString documentation;  // /usr/share/doc/quarn
};

// The page in roff (man macros), UTF-8.
QString manualPage(const QString &version, const InstalledPaths &paths);

// `text` as roff running text: backslashes and hyphens escaped, and a line that would start with
// a control character ("." or "'") made safe.
QString roffText(const QString &text);

} // namespace quarn::cli
