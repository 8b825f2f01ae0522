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
# The window system's, the toolkit's and the session's headers: xcb, Xlib,
# Qt, D-Bus and systemd.
platform_headers='^#include <(xcb/|X11/|Q|qt|dbus|systemd/)'
# The core holds none of them and never reaches up into platform/ or app/.
core=(common spaces mover services hotkeys menu picker grid)
if found=$(git ls-files "${core[@]/%//*.h}" "${core[@]/%//*.cpp}" | grep -v '/view/' |
  xargs -r grep -nE "$platform_headers|^#include \"(platform|app)/"); then
  echo "$found" >&2
  echo "platform headers in the core" >&2
  exit 1
fi
# The window systems Vantorel runs on, one folder each under platform/.
platforms=(x11 sway gnome)
alternation=$(IFS='|'; echo "${platforms[*]}")
# Our yabai's protocol, socket and request handling know no window system.
if found=$(git ls-files 'yabai/*.h' 'yabai/*.cpp' |
  xargs -r grep -nE "$platform_headers|^#include \"platform/($alternation|qt|desktop)/"); then
  echo "$found" >&2
  echo "window-system headers in yabai/" >&2
  exit 1
fi
echo "core and yabai/ free of xcb, X11, Qt, D-Bus and systemd"
# Each window system stands alone: no composition root, no other window
# system, no Qt; only X11 speaks xcb, only GNOME's client speaks sd-bus.
for p in "${platforms[@]}"; do
  others=$(printf '%s\n' "${platforms[@]}" | grep -vx "$p" | paste -sd'|')
  forbidden="^#include \"(app|platform/(${others:+$others|}qt|linux|desktop))/|^#include <(Q|qt|dbus)"
  case "$p" in
  x11) forbidden="$forbidden|^#include <systemd/" ;;
  gnome) forbidden="$forbidden|^#include <(xcb/|X11/)" ;;
  *) forbidden="$forbidden|$platform_headers" ;;
  esac
  if found=$(git ls-files "platform/$p/*.h" "platform/$p/*.cpp" | xargs -r grep -nE "$forbidden"); then
    echo "$found" >&2
    echo "platform/$p includes what it must not" >&2
    exit 1
  fi
done
echo "each window system free of app/, the other window systems and Qt; only X11 speaks xcb, only GNOME sd-bus"
