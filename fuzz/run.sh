#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a fixed time on a copy of its corpus
# in fuzz/corpus, so that a run never writes into the repository.
# Usage: bash fuzz/run.sh [seconds per target, default 20] [target names...]
#   LOGONSPY_FUZZ_BUILD_DIR  the build folder (default build-fuzz)
#   LOGONSPY_FUZZ_KEEP       a folder to copy each grown corpus into (optional)
# A failing input is kept in the work folder that the failure message names.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(formatsql userid datetime registryfile statementshape)
build_dir=${LOGONSPY_FUZZ_BUILD_DIR:-$root/build-fuzz}

CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLOGONSPY_FUZZ=ON -DLOGONSPY_SANITIZE=OFF >/dev/null
cmake --build "$build_dir" --target fuzzers -j"$(nproc)"

work=$(mktemp -d /tmp/logonspy-fuzz.XXXXXX)
failed=()
for name in "${targets[@]}"; do
  corpus="$work/$name/corpus"
  mkdir -p "$corpus"
  cp -R "$root/fuzz/corpus/$name/." "$corpus/"
  log="$work/$name/fuzz.log"
  echo "fuzzing $name for ${seconds}s"
  # -runs bounds a fast target as well as the clock; -timeout catches an input that hangs.
  if ! (cd "$work/$name" && UBSAN_OPTIONS=print_stacktrace=1 "$build_dir/bin/${name}_fuzzer" \
      -max_total_time="$seconds" -runs=50000000 -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -artifact_prefix="$work/$name/" -print_final_stats=1 "$corpus" >"$log" 2>&1); then
    failed+=("$name")
    tail -n 60 "$log"
    for found in "$work/$name"/crash-* "$work/$name"/timeout-* "$work/$name"/oom-* "$work/$name"/leak-*; do
      [ -e "$found" ] || continue
      echo "failing input $found:"
      od -A d -c "$found" | head -n 20
    done
  else
    grep -E '^(stat::number_of_executed_units|stat::new_units_added)|^Done ' "$log" || tail -n 3 "$log"
  fi
  if [ -n "${LOGONSPY_FUZZ_KEEP:-}" ]; then
    mkdir -p "$LOGONSPY_FUZZ_KEEP/$name"
    cp -R "$corpus/." "$LOGONSPY_FUZZ_KEEP/$name/"
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing found failures in: ${failed[*]} (inputs and logs in $work)" >&2
  exit 1
fi
rm -rf "$work"
