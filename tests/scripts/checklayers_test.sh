#!/usr/bin/env bash
# scripts/checklayers.sh on small trees of its own: each case plants one include in one source and
# says whether the check must pass it, so that the check is seen to fail where a rule is broken.
# Usage: bash checklayers_test.sh PATH_TO_CHECKLAYERS_SH
set -uo pipefail
check=$1
work=$(mktemp -d /tmp/checklayers-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

# source | include line | pass or fail
cases=(
  'platform/a.cpp|#include "platform/b.h"|pass'
  'quarn/data/a.cpp|#include "host/hostinterfaces.h"|pass'
  'quarn/data/a.cpp|#include "local.h"|pass'
  'quarn/app/host/a.cpp|#include "quarn/app/locks/b.h"|pass'
  'tests/quarn/a_test.cpp|#include "quarn/app/host/b.h"|pass'
  'module/a.cpp|#include "manager/b.h"|pass'
  'module/a.cpp|#include "quarn/data/b.h"|fail'
  'module/a.cpp|  #  include "../quarn/data/b.h"|fail'
  'manager/a.cpp|#include "module/b.h"|fail'
  'quarn/data/a.cpp|#include "quarn/app/host/b.h"|fail'
  'platform/a.cpp|#include "host/b.h"|fail'
  'platform/a.cpp|#include "../../outside.h"|fail'
  'examples/minimal-host/a.cpp|#include "platform/b.h"|fail'
  'quarn/data/a.cpp|#include "host/hostservices.h"|fail'
  'manager/a.cpp|#include "host/hostclasses.h"|fail'
  'quarn/app/cli/a.cpp|#include "host/hostclasses.h"|pass'
)

failures=0
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r source line expected <<<"$c"
  n=$((n + 1))
  tree=$work/$n
  mkdir -p "$tree/$(dirname "$source")" "$tree/quarn/data" "$tree/quarn/app/host"
  touch "$tree/quarn/data/b.h" "$tree/quarn/data/local.h"
  printf '// a source\n\n%s\n' "$line" >"$tree/$source"
  out=$(bash "$check" "$tree" 2>&1)
  status=$?
  got=pass
  [ "$status" -eq 0 ] || got=fail
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $source with '$line': expected $expected, got $got: $out" >&2
    failures=$((failures + 1))
  elif [ "$got" = fail ] && [[ $out != *"$source:3:"* ]]; then
    echo "FAIL: $source with '$line': the report does not name $source:3: $out" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "checklayers: every case as expected"
[ "$failures" -eq 0 ]
