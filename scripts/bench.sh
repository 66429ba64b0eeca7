#!/usr/bin/env bash
# Installs what is missing, builds (RelWithDebInfo), starts a throwaway PostgreSQL server and runs
# the benchmark once; the table of medians and ratios goes to standard output.
# Usage: bash scripts/bench.sh [--quick] [--postgres | --loopback | --sqlite]
set -euo pipefail
LOGONSPY_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$LOGONSPY_ROOT/scripts/packages.sh"
logonspy_install_packages

build_dir=${LOGONSPY_BENCH_BUILD_DIR:-$LOGONSPY_ROOT/build-bench}
logonspy_build "$build_dir" >&2 # only the table goes to standard output

pg_dir=$(mktemp -d /tmp/logonspy-pg.XXXXXX)
cleanup() { bash "$LOGONSPY_ROOT/.ci/pgserver.sh" stop "$pg_dir" >/dev/null 2>&1 || true; }
trap cleanup EXIT
if ! eval "$(bash "$LOGONSPY_ROOT/.ci/pgserver.sh" start "$pg_dir")"; then
  echo "PostgreSQL server could not be started: its measurement will be skipped" >&2
fi

QT_QPA_PLATFORM=offscreen "$build_dir/bin/logonspy_bench" "$@"
