#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format makes of it with the
# project's .clang-format. Checks every tracked file, or the files given.
#   scripts/check-format.sh [FILE...]
# `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  clang-format --style=file --dry-run "$f" >/dev/null 2>&1 || { bad+=("$f"); continue; }
  if [ -n "$(clang-format --style=file --dry-run "$f" 2>&1)" ]; then bad+=("$f"); fi
done
if ((${#bad[@]})); then
  for f in "${bad[@]}"; do
    clang-format --style=file --dry-run "$f" 2>&1 | grep -m1 -E 'warning' >&2 || echo "$f: not formatted" >&2
  done
  echo "${#bad[@]} file(s) not formatted (clang-format -i FILE mends one)" >&2
  exit 1
fi
echo "formatting: ${#files[@]} files clean"
