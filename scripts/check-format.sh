#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format makes of it with the
# project's .clang-format. Checks every tracked file, or the files given.
#   scripts/check-format.sh [FILE...]
# `clang-format -i FILE` mends one.
# clang-format runs once per file, on every core at once: --Werror makes a
# file that needs a change fail, and its first complaint names the line.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# Each job prints its file's first complaint, or nothing when it is clean.
printf '%s\0' "${existing[@]}" |
  xargs -0 -r -n 8 -P "$(nproc)" sh -c '
    for f; do
      out=$(clang-format --style=file --dry-run --Werror "$f" 2>&1) ||
        printf "%s\n" "$(printf "%s\n" "$out" | grep -m1 -E "(warning|error)" || echo "$f: not formatted")"
    done' sh >"$report"
if [ -s "$report" ]; then
  sort "$report" >&2
  echo "$(wc -l <"$report") file(s) not formatted (clang-format -i FILE mends one)" >&2
  exit 1
fi
echo "formatting: ${#files[@]} files clean"
