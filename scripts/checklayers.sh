#!/usr/bin/env bash
# Checks every source's #include "..." lines against the layer rules: which folder may include
# which. The build keeps the same rules through include folders (cmake/layers.cmake); this check
# also catches what reaches around them, a "../" path or a header that happens to be found.
# Usage: bash scripts/checklayers.sh [ROOT]   (ROOT: the top of the tree; the default is this one's)
# Prints each include against the rules and exits 1 when there is one.
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)

# folder: the folders (or single headers) its sources may include, its own first. The more
# specific folder first: a source belongs to the first folder of this table its path starts with.
# Of host/, the module and its window use the contract and the module's wrappers around it
# (hostservices.h); the reference host and the benchmark use the contract and the registration
# of a host's own classes (hostclasses.h); the data layer only implements the contract.
rules=(
  "platform:platform"
  "host:host platform"
  "manager:manager host/hostinterfaces.h host/hostservices.h platform"
  "module:module manager host/hostinterfaces.h host/hostservices.h platform"
  "quarn/data:quarn/data host/hostinterfaces.h platform"
  "quarn/app:quarn/app quarn/data host/hostinterfaces.h host/hostclasses.h platform"
  "bench:bench quarn/data host/hostinterfaces.h host/hostclasses.h platform"
  "fuzz:fuzz quarn/data platform"
  "tests:tests fuzz quarn/app quarn/data module manager host platform"
  "examples:examples"
)

# The folder of the table that the tree-relative `path` lies in; empty when none.
folder_of() {
  local rule folder
  for rule in "${rules[@]}"; do
    folder=${rule%%:*}
    case $1 in "$folder"/*) echo "$folder"; return ;; esac
  done
}

allowed_for() {
  local rule
  for rule in "${rules[@]}"; do
    [ "${rule%%:*}" = "$1" ] && { echo "${rule#*:}"; return; }
  done
}

bad=0
while IFS= read -r -d '' source; do
  rel=${source#"$root"/}
  from=$(folder_of "$rel")
  [ -n "$from" ] || continue
  allowed=" $(allowed_for "$from") "
  dir=$(dirname "$source")
  line=0
  while IFS= read -r text; do
    line=$((line + 1))
    [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    name=${BASH_REMATCH[1]}
    # A name is looked up beside the source first, then from the top of the tree.
    if [ -e "$dir/$name" ] || [[ $name == ../* ]]; then
      target=$(realpath -m --relative-to="$root" "$dir/$name")
    elif [ -n "$(folder_of "$name")" ]; then
      target=$(realpath -m --relative-to="$root" "$root/$name")
    else
      continue # a name found in an include folder of the target's own (e.g. tests/support)
    fi
    to=$(folder_of "$target")
    if [ -z "$to" ]; then
      echo "$rel:$line: includes \"$name\", which is outside the folders of the tree's layers" >&2
      bad=1
    elif [[ $allowed != *" $to "* && $allowed != *" $target "* ]]; then
      echo "$rel:$line: includes \"$name\" from $to/, which $from/ may not use (it may use: $(allowed_for "$from"))" >&2
      bad=1
    fi
  done <"$source"
done < <(find "$root" \( -path "$root/build*" -o -path "$root/.git" \) -prune -o \
  -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$bad" -ne 0 ]; then
  echo "includes against the layer rules (scripts/checklayers.sh, docs/architecture.md)" >&2
  exit 1
fi
echo "layer rules: every include keeps them"
