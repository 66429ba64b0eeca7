#!/usr/bin/env bash
# Installs what is missing, builds the reference host quarn and the module (nothing else), and
# starts quarn on its embedded database with the demo data, logged on as the administrator, with
# the user logon manager open.
# Usage: bash scripts/run.sh [further quarn options, e.g. --screenshot FILE]
set -euo pipefail
LOGONSPY_ROOT=$(cd "$(dirname "$0")/.." && pwd)

wants_screenshot=0
for a in "$@"; do
  case "$a" in --screenshot|--screenshot=*) wants_screenshot=1 ;; esac
done

# First, before anything is installed or built: is there a display to open the window on?
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if [ "$wants_screenshot" = 1 ]; then
    export QT_QPA_PLATFORM=offscreen
  else
    cat >&2 <<MSG
没有可用的显示器（DISPLAY 与 WAYLAND_DISPLAY 均未设置），quarn 无法打开窗口。
只要管理器窗口的截图：
  QT_QPA_PLATFORM=offscreen bash scripts/run.sh --screenshot /tmp/quarn.png
或在虚拟显示器上运行：
  xvfb-run -a -s "-screen 0 1280x800x24" bash scripts/run.sh
MSG
    exit 1
  fi
fi

source "$LOGONSPY_ROOT/scripts/packages.sh"
logonspy_install_packages

build_dir=${LOGONSPY_BUILD_DIR:-$LOGONSPY_ROOT/build}
# The host, the module and the module's entry in the build tree's registry; no tests.
cmake -S "$LOGONSPY_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target quarn_register_module

administrator=5B7F2C69-D1E7-4B25-8E3A-6C29F07B5D14
exec "$build_dir/bin/quarn" --demo --user "$administrator" --project 1 --command SPY "$@"
