#!/usr/bin/env bash
# Takes the README's screenshots of every window on a virtual test desktop:
# each front end's script in scripts/screenshots/ saves its PNGs under
# docs/screenshots/. Needs a release build (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p docs/screenshots
status=0
for script in scripts/screenshots/*.sh; do
  echo "== $script"
  bash "$script" || { echo "$script failed" >&2; status=1; }
done
ls docs/screenshots
exit "$status"
