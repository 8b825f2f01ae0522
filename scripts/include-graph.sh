#!/usr/bin/env bash
# Prints the include graph between folders ("from -> to", with counts) and
# fails when two folders include each other, directly or through others.
set -euo pipefail
cd "$(dirname "$0")/.."
folder() { # platform/* and */view are rooms of their own
  local d
  d=$(dirname "$1")
  case "$d" in
  platform/*) echo "$d" | cut -d/ -f1-2 ;;
  */view) echo "$d" ;;
  *) echo "$d" | cut -d/ -f1 ;;
  esac
}
edges=$(
  git ls-files '*.h' '*.cpp' | grep -vE '^(tests|bench)/' | while read -r f; do
    from=$(folder "$f")
    grep -oE '^#include "[^"]+"' "$f" | sed -E 's/#include "([^"]+)"/\1/' | while read -r inc; do
      to=$(folder "$inc")
      [ "$to" != "$from" ] && [ "$to" != "." ] && echo "$from -> $to"
    done
  done | sort | uniq -c
)
echo "$edges"
# A cycle exists when `tsort` finds one.
if ! echo "$edges" | awk '{print $2, $4}' | tsort >/dev/null 2>/tmp/include-graph.$$; then
  cat /tmp/include-graph.$$ >&2
  rm -f /tmp/include-graph.$$
  echo "include cycle between folders" >&2
  exit 1
fi
rm -f /tmp/include-graph.$$
echo "no cycles"
# The core holds no xcb, Qt or D-Bus include.
core=(common spaces mover services hotkeys menu picker grid)
if found=$(git ls-files "${core[@]/%//*.h}" "${core[@]/%//*.cpp}" | grep -v '/view/' |
  xargs -r grep -nE '^#include <(xcb/|Q|dbus)' ); then
  echo "$found" >&2
  echo "platform headers in the core" >&2
  exit 1
fi
echo "core free of xcb, Qt and D-Bus"
# The sway platform stands alone: no composition root, no other platform, no Qt or xcb.
if found=$(git ls-files 'platform/sway/*.h' 'platform/sway/*.cpp' |
  xargs -r grep -nE '^#include ("(app|platform/(x11|qt|linux|desktop))/|<(xcb/|Q|dbus))'); then
  echo "$found" >&2
  echo "platform/sway includes what it must not" >&2
  exit 1
fi
echo "platform/sway free of app/, other platforms, Qt and xcb"
