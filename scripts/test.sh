#!/usr/bin/env bash
# Installs what is missing, builds, starts a throwaway PostgreSQL server and runs every test, stage
# by stage. Whatever happens, it ends with the stages that failed or did not run and, last, the
# line "tests: N passed, N failed, N skipped"; its exit code is non-zero when anything failed.
# Usage: bash scripts/test.sh [ctest arguments, e.g. -R Listing]
set -uo pipefail
LOGONSPY_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$LOGONSPY_ROOT/scripts/packages.sh"

build_dir=${LOGONSPY_BUILD_DIR:-$LOGONSPY_ROOT/build}
asan_dir=${LOGONSPY_ASAN_BUILD_DIR:-$LOGONSPY_ROOT/build-asan}
total_passed=0 total_failed=0 total_skipped=0
failed_stages=() not_run=() skipped_stages=()
pg_dir=$(mktemp -d /tmp/logonspy-pg.XXXXXX)

summary() {
  local status=$?
  bash "$LOGONSPY_ROOT/.ci/pgserver.sh" stop "$pg_dir" >/dev/null 2>&1 || true
  [ "${#skipped_stages[@]}" -eq 0 ] || printf 'stage skipped: %s\n' "${skipped_stages[@]}"
  [ "${#failed_stages[@]}" -eq 0 ] || echo "stages failed: ${failed_stages[*]}"
  [ "${#not_run[@]}" -eq 0 ] || echo "stages not run: ${not_run[*]}"
  echo "tests: ${total_passed} passed, ${total_failed} failed, ${total_skipped} skipped"
  if [ "${#failed_stages[@]}" -gt 0 ] || [ "${#not_run[@]}" -gt 0 ] || [ "$total_failed" -gt 0 ]; then
    exit 1
  fi
  exit "$status"
}
trap summary EXIT
# An interrupted run names the stages it did not get to, as a failed one does.
trap 'failed_stages+=("interrupted"); exit 130' INT TERM

# The stages in their order. One that fails stops the run: the ones after it are listed as not run.
stages=(packages include-check build ctest bench installcheck minimal-root asan-build asan-ctest fuzz)
next_stage=0
# stage NAME COMMAND...: runs COMMAND as stage NAME, which must be the next one in `stages`.
stage() {
  local name=$1
  shift
  next_stage=$((next_stage + 1))
  echo "== ${name}"
  if ! "$@"; then
    failed_stages+=("$name")
    not_run=("${stages[@]:next_stage}")
    exit 1
  fi
}
# skip_stage NAME REASON: the stage is left out on purpose; said at the end.
skip_stage() {
  next_stage=$((next_stage + 1))
  skipped_stages+=("$1 ($2)")
}

# Adds the counts of the ctest output in file $1 to the totals printed at the end.
add_counts() {
  local all failed skipped
  all=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$1" | tail -n 1)
  failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$1" | tail -n 1)
  skipped=$(grep -c '(Skipped)' "$1" || true)
  total_failed=$((total_failed + ${failed:-0}))
  total_skipped=$((total_skipped + skipped))
  total_passed=$((total_passed + ${all:-0} - ${failed:-0} - skipped))
}

# Runs ctest in the current folder and adds its counts to the totals printed at the end.
run_ctest() {
  local log
  log=$(mktemp /tmp/logonspy-ctest.XXXXXX)
  local status=0
  ctest --output-on-failure -j"$(nproc)" "$@" 2>&1 | tee "$log" || status=$?
  add_counts "$log"
  rm -f "$log"
  return "$status"
}

# Test names are what a reader filters by: never a parameter's printed bytes.
ctest_stage() {
  cd "$build_dir" || return 1
  if ctest -N | grep -c 'GetParam()' >/dev/null; then # -c reads it all: see installcheck.sh
    echo "test names carry parameter values (register tests with logonspy_add_test):" >&2
    ctest -N | grep 'GetParam()' | head -n 5 >&2
    return 1
  fi
  run_ctest "$@"
}

start_pg_server() {
  if eval "$(bash "$LOGONSPY_ROOT/.ci/pgserver.sh" start "$pg_dir")"; then
    echo "PostgreSQL test server: ${LOGONSPY_TEST_PG_URL}"
  else
    echo "PostgreSQL test server could not be started: its tests will be skipped" >&2
  fi
}

# The engine and liveness tests once more in a root as a chroot or a minimal container has it: no
# machine id, no mount table entry for "/" (see minimalroot.sh, which says why not debootstrap).
# Skipped, with its reason, where this machine cannot make one. Its counts join the totals.
minimal_root_stage() {
  local status=0 log
  log=$(mktemp /tmp/logonspy-minroot.XXXXXX)
  bash "$LOGONSPY_ROOT/scripts/minimalroot.sh" "$build_dir" 2>&1 | tee "$log" || status=$?
  if [ "$status" -eq 77 ]; then
    skipped_stages+=("minimal-root ($(tail -n 1 "$log" | sed 's/^minimal root: //'))")
    rm -f "$log"
    return 0
  fi
  add_counts "$log"
  rm -f "$log"
  return "$status"
}

stage packages logonspy_install_packages
# Which folder may include which (docs/architecture.md): checked before anything is built.
stage include-check bash "$LOGONSPY_ROOT/scripts/checklayers.sh"
stage build logonspy_build "$build_dir"
start_pg_server
stage ctest ctest_stage "$@"

# The benchmark is no test: run it once at its smallest size so that it cannot rot. Its times are
# not judged; only a failure to run fails.
stage bench env QT_QPA_PLATFORM=offscreen "$build_dir/bin/logonspy_bench" --quick

# What a host author and a Debian user get: a fresh install prefix with the example host built
# against it alone, and the Debian packages.
stage installcheck bash "$LOGONSPY_ROOT/scripts/installcheck.sh" "$build_dir"

stage minimal-root minimal_root_stage


# The same tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer, against the same
# PostgreSQL server; then each fuzz target for a short fixed time. LOGONSPY_SKIP_SANITIZERS=1 skips both.
asan_ctest() {
  cd "$asan_dir" || return 1
  ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
    UBSAN_OPTIONS=print_stacktrace=1 run_ctest "$@"
}
if [ "${LOGONSPY_SKIP_SANITIZERS:-0}" = 1 ]; then
  for name in asan-build asan-ctest fuzz; do skip_stage "$name" "LOGONSPY_SKIP_SANITIZERS=1"; done
else
  stage asan-build logonspy_build "$asan_dir" -DLOGONSPY_SANITIZE=ON
  stage asan-ctest asan_ctest "$@"
  stage fuzz bash "$LOGONSPY_ROOT/fuzz/run.sh" "${LOGONSPY_FUZZ_SECONDS:-20}"
fi
