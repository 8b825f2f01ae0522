#!/usr/bin/env bash
# Screenshots of the Grid window on a test desktop, saved as
# docs/screenshots/grid-*.png: Spaces with windows (and their applications'
# icons) and an empty Space, the rows narrowed by letters typed into "Find a
# window", and a row being dragged over another Space's cell. Needs a release
# build.
set -euo pipefail
cd "$(dirname "$0")/../.."

case "${1:-}" in
"")
  exec build/bin/test-desktop --desktops 4 --names Mail,Code,Web,Chat -- \
    dbus-run-session -- "$0" --inside
  ;;
--inside) ;;
*)
  echo "usage: $0" >&2
  exit 2
  ;;
esac

out=docs/screenshots
mkdir -p "$out"
pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; }
trap cleanup EXIT

# shellcheck source=scripts/screenshots/lib/app-entries.sh
. scripts/screenshots/lib/app-entries.sh
app_entries

open() { # open testwin-args...: starts testwin, prints the window id once it is managed
  local file
  file=$(mktemp)
  build/bin/testwin "$@" >"$file" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$file" ] && break; sleep 0.05; done
  head -n1 "$file"
  rm -f "$file"
}
open --title "notes.txt" --class Editor --desktop 0 >/dev/null
open --title "Inbox — 3 unread" --class Mail --desktop 0 >/dev/null
open --title "" --class Scratch --desktop 0 >/dev/null
open --title "build log: cmake --build --preset release -j2 (running, 412 of 980 targets)" \
  --class Terminal --desktop 1 >/dev/null
open --title "vantorel — grid_view.cpp" --class Code --desktop 1 >/dev/null
open --title "Standup at 10:00" --class Calendar --desktop 3 >/dev/null

coproc HOST { QT_QPA_PLATFORM=xcb exec build/bin/grid-host; }
pids+=("$HOST_PID")
# Subshells do not get the coprocess's descriptors: copy them.
exec 5>&"${HOST[1]}" 6<&"${HOST[0]}"
say() { echo "$1" >&5; }
dump() { # prints grid-host's dump up to "end"
  say dump
  local line
  while IFS= read -r -t 10 line <&6; do
    [ "$line" = end ] && return 0
    echo "$line"
  done
  echo "grid-host did not answer" >&2
  return 1
}
say show
read -r -t 30 line <&6
[ "$line" = shown ] || { echo "grid-host did not show the Grid" >&2; exit 1; }
window=$(dump | awk '$1 == "window" { print $2 }')
for _ in $(seq 100); do xwininfo -id "$window" | grep -q IsViewable && break; sleep 0.05; done
dump >/dev/null # one more turn of its event loop: painted

# The window's frame on the screen, for cropping the root.
frame=$(xdotool getwindowgeometry --shell "$window")
eval "$frame"
crop="$((WIDTH + 40))x$((HEIGHT + 60))+$((X - 20))+$((Y - 40))"

import -window root -crop "$crop" +repage "$out/grid-spaces.png"

# Letters typed into the Grid narrow its rows: "in" holds the inbox and the
# build log (running).
xdotool type --delay 40 "in"
for _ in $(seq 100); do [ "$(dump | awk '$1 == "row"' | wc -l)" = 2 ] && break; sleep 0.05; done
dump >/dev/null
import -window root -crop "$crop" +repage "$out/grid-filtered.png"
xdotool key Escape
for _ in $(seq 100); do [ "$(dump | awk '$1 == "row"' | wc -l)" -gt 2 ] && break; sleep 0.05; done

# Drag the notes row over the empty third Space and hold it there.
read -r _ _ _ rx ry rw rh _ < <(dump | awk '$1 == "row" && $0 ~ /notes.txt/')
read -r _ _ _ _ cx cy cw ch _ < <(dump | awk '$1 == "cell" && $2 == 3')
xdotool mousemove $((rx + rw / 2)) $((ry + rh / 2)) mousedown 1
for i in 1 2 3 4 5 6 7 8; do
  xdotool mousemove $((rx + rw / 2 + (cx + cw / 2 - rx - rw / 2) * i / 8)) \
    $((ry + rh / 2 + (cy + ch / 2 - ry - rh / 2) * i / 8))
done
for _ in $(seq 100); do dump | awk '$1 == "cell" && $2 == 3 && $3 == 1' | grep -q . && break; sleep 0.05; done
import -window root -crop "$crop" +repage "$out/grid-drag-hover.png"
xdotool key Escape mouseup 1
echo "wrote $out/grid-spaces.png $out/grid-filtered.png $out/grid-drag-hover.png"
