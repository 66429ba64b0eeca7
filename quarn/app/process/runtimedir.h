// A private XDG_RUNTIME_DIR when none is set, so that Qt does not warn on every start.
#pragma once

namespace quarn {

// When XDG_RUNTIME_DIR is not set (a start as root through su or sudo, a service, a container),
// points it at a private folder of this user so that Qt does not warn on every start: the
// session's /run/user/UID when it is there and ours, else Qt's own fallback folder in the
// temporary folder, made with mode 0700. A folder that is not a directory owned by this user with
// mode 0700 (a link, someone else's) is never used; then the variable stays unset and Qt decides
// and warns as before. Call before the application object exists.
void provideRuntimeDirectory();

} // namespace quarn
