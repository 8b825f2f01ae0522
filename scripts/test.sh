#!/usr/bin/env bash
# Sets up, checks the layering and the formatting, builds and runs every
# test: the release build runs all of them
# (unit tests with fakes, desktop tests on their own virtual X servers, the
# install's tests); the AddressSanitizer and ThreadSanitizer builds build and
# run only the unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# The house rules first: they take seconds, a build takes minutes.
bash scripts/include-graph.sh >/dev/null
bash scripts/check-format.sh

for preset in release asan tsan; do
  echo "== $preset"
  bash scripts/build.sh "$preset"
  ctest --preset "$preset" -j "$(nproc)" --timeout 300
done
