// Finding or making a private runtime folder; any folder that is not ours alone is never used.
#include "quarn/app/process/runtimedir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {

// A directory (not a link to one) of this user that nobody else may enter.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat st{};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 0777) == 0700;
}

QByteArray userName()
{
    if (const passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QByteArray(pw->pw_name);
    return QByteArray::number(uint(::geteuid()));
}

} // namespace

void provideRuntimeDirectory()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QByteArray session = "/run/user/" + QByteArray::number(uint(::geteuid()));
    if (isPrivateFolder(session)) {
        qputenv("XDG_RUNTIME_DIR", session);
        return;
    }
    // The folder Qt would fall back to itself; mkdir fails on anything already there, which is
    // then checked as it stands.
    const QByteArray fallback = QFile::encodeName(QDir::tempPath()) + "/runtime-" + userName();
    ::mkdir(fallback.constData(), 0700);
    if (isPrivateFolder(fallback))
        qputenv("XDG_RUNTIME_DIR", fallback);
}

} // namespace quarn
