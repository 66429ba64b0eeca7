#!/usr/bin/env bash
# Installs what is missing, builds, starts a throwaway PostgreSQL server and runs every test.
# Usage: bash scripts/test.sh [ctest arguments, e.g. -R Listing]
set -euo pipefail
LOGONSPY_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$LOGONSPY_ROOT/scripts/packages.sh"
logonspy_install_packages

build_dir=${LOGONSPY_BUILD_DIR:-$LOGONSPY_ROOT/build}
logonspy_build "$build_dir"

pg_dir=$(mktemp -d /tmp/logonspy-pg.XXXXXX)
cleanup() { bash "$LOGONSPY_ROOT/.ci/pgserver.sh" stop "$pg_dir" >/dev/null 2>&1 || true; }
trap cleanup EXIT
if eval "$(bash "$LOGONSPY_ROOT/.ci/pgserver.sh" start "$pg_dir")"; then
  echo "PostgreSQL test server: ${LOGONSPY_TEST_PG_URL}"
else
  echo "PostgreSQL test server could not be started: its tests will be skipped" >&2
fi

# Runs ctest in the current folder and adds its counts to the totals printed at the end.
total_passed=0 total_failed=0 total_skipped=0
run_ctest() {
  local log
  log=$(mktemp /tmp/logonspy-ctest.XXXXXX)
  local status=0
  ctest --output-on-failure -j"$(nproc)" "$@" 2>&1 | tee "$log" || status=$?
  local all failed skipped
  all=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
  skipped=$(grep -c '(Skipped)' "$log" || true)
  rm -f "$log"
  total_failed=$((total_failed + ${failed:-0}))
  total_skipped=$((total_skipped + skipped))
  total_passed=$((total_passed + ${all:-0} - ${failed:-0} - skipped))
  return "$status"
}

cd "$build_dir"
# Test names are what a reader filters by: never a parameter's printed bytes.
if ctest -N | grep -c 'GetParam()' >/dev/null; then # -c reads it all: see installcheck.sh
  echo "test names carry parameter values (register tests with logonspy_add_test):" >&2
  ctest -N | grep 'GetParam()' | head -n 5 >&2
  exit 1
fi
run_ctest "$@"

# The benchmark is no test: run it once at its smallest size so that it cannot rot. Its times are
# not judged; only a failure to run fails.
QT_QPA_PLATFORM=offscreen "$build_dir/bin/logonspy_bench" --quick

# What a host author and a Debian user get: a fresh install prefix with the example host built
# against it alone, and the Debian packages.
bash "$LOGONSPY_ROOT/scripts/installcheck.sh" "$build_dir"

# The same tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer, against the same
# PostgreSQL server; then each fuzz target for a short fixed time. LOGONSPY_SKIP_SANITIZERS=1 skips both.
run_sanitizer_pass() {
  local asan_dir=${LOGONSPY_ASAN_BUILD_DIR:-$LOGONSPY_ROOT/build-asan}
  logonspy_build "$asan_dir" -DLOGONSPY_SANITIZE=ON
  pushd "$asan_dir" >/dev/null
  ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
    UBSAN_OPTIONS=print_stacktrace=1 run_ctest "$@"
  popd >/dev/null
  bash "$LOGONSPY_ROOT/fuzz/run.sh" "${LOGONSPY_FUZZ_SECONDS:-20}"
}
[ "${LOGONSPY_SKIP_SANITIZERS:-0}" = 1 ] || run_sanitizer_pass "$@"

echo "tests: ${total_passed} passed, ${total_failed} failed, ${total_skipped} skipped"
