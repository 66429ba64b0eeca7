#!/usr/bin/env bash
# Runs the engine and liveness tests of a build inside a root as a minimal Debian root (made by
# debootstrap, a chroot, a container image) has it: no /etc/machine-id, no
# /var/lib/dbus/machine-id, and no entry for "/" in /proc/self/mountinfo, because the root is a
# plain folder and not a mount point.
#
# The root is made in a private mount namespace from this machine's own /usr and a copy of its
# /etc, so it costs a second, not a download (debootstrap would fetch a system and then need every
# build and test dependency installed inside it, minutes on CI): the programs and libraries are the ones the build
# links against anyway; what differs is what the tests can see, which is all this run is about.
#
# Usage: bash scripts/minimalroot.sh BUILD_DIR [ctest arguments; default: the engine and liveness groups]
# Exit code: ctest's; 77 when this machine cannot make such a root (the reason is the last line).
set -euo pipefail
LOGONSPY_ROOT=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "$1" && pwd)
shift
tests=("$@")
[ "${#tests[@]}" -gt 0 ] || tests=(-R '^(SqliteOpen|FileSystemKind|Engines/|LockRules|VanishedMachine|MachineIdentity)')

cannot() { echo "minimal root: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || cannot "needs root (a mount namespace and chroot); not run"
command -v unshare >/dev/null && command -v chroot >/dev/null || cannot "unshare or chroot is missing; not run"
unshare --mount --propagation private true 2>/dev/null || cannot "this machine refuses a private mount namespace; not run"

newroot=$(mktemp -d /tmp/logonspy-minroot.XXXXXX)
chmod 755 "$newroot" # the root of everyone in it, tests that drop to nobody too
trap 'rm -rf "$newroot"' EXIT

# Everything below happens in a mount namespace of its own: the bind mounts vanish with it.
LOGONSPY_NEWROOT=$newroot LOGONSPY_BUILD=$build_dir LOGONSPY_SRC=$LOGONSPY_ROOT \
unshare --mount --propagation private bash -euo pipefail -c '
  r=$LOGONSPY_NEWROOT
  # Merged /usr: the links as they are; an older layout: the folders themselves.
  for top in bin lib lib32 lib64 libx32 sbin; do
    if [ -L "/$top" ]; then
      ln -s "$(readlink "/$top")" "$r/$top"
    elif [ -d "/$top" ]; then
      mkdir "$r/$top"
      mount --rbind "/$top" "$r/$top"
    fi
  done
  mkdir -p "$r/usr" "$r/proc" "$r/dev" "$r/tmp" "$r/var/lib/dbus" "$r/run" "$r/root"
  chmod 1777 "$r/tmp"
  mount --rbind /usr "$r/usr"
  mount --rbind /dev "$r/dev"
  mount -t proc proc "$r/proc"
  # A copy of /etc without the machine id, as debootstrap and container images leave it.
  cp -a /etc "$r/etc"
  rm -f "$r/etc/machine-id"
  for tree in "$LOGONSPY_SRC" "$LOGONSPY_BUILD"; do
    mkdir -p "$r$tree"
    mount --bind "$tree" "$r$tree"
  done
  echo "minimal root: $r (no machine id; mount table without \"/\":" \
    "$(chroot "$r" /usr/bin/awk "\$5 == \"/\"" /proc/self/mountinfo | wc -l) entries for it)"
  exec chroot "$r" /usr/bin/env HOME=/root TMPDIR=/tmp QT_QPA_PLATFORM=offscreen \
    ctest --test-dir "$LOGONSPY_BUILD" --output-on-failure -j"$(nproc)" "$@"
' minimalroot "${tests[@]}"
