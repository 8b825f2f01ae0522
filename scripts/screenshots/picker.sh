#!/usr/bin/env bash
# Screenshots of the Space picker on a virtual test desktop (needs a build in
# build/): docs/screenshots/picker-window.png with a window captured and
# docs/screenshots/picker-no-window.png without one (the red error line).
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "${1:-}" != "--inside" ]; then
  exec build/bin/test-desktop --desktops 4 --names Mail,Code,Web,Chat -- \
    dbus-run-session -- "$0" --inside
fi

out=docs/screenshots
mkdir -p "$out"
# shellcheck source=scripts/screenshots/lib/children.sh
. scripts/screenshots/lib/children.sh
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
picker_shown() { xdotool search --onlyvisible --name '^Vantorel$'; }
# The picker's area, title bar included, with room around it.
shoot() { # shoot NAME X Y
  sleep 0.3 # the panel placed and painted
  import -window root -crop 480x330+$(($2 - 240))+$(($3 - 20)) +repage "$out/picker-$1.png"
  echo "wrote $out/picker-$1.png"
}

open --title "Inbox" --class Mail --desktop 0 >/dev/null
notes=$(open --title "notes.txt — Editor" --class Editor --desktop 0 --size 500x300)
open --title "build log" --class Terminal --desktop 1 >/dev/null
open --title "Chat" --class Chat --desktop 3 >/dev/null

build/bin/vantorel 2>/dev/null &
app=$!
pids+=("$app")
wait_for build/bin/yabai -m query --spaces
yabai_pid=$(pgrep -P "$app" -x yabai || true)

# Nothing has the focus yet: the picker says so in red.
xdotool mousemove 640 200
xdotool key ctrl+alt+super+space
wait_for picker_shown
shoot no-window 640 200
xdotool key Escape
for _ in $(seq 100); do picker_shown >/dev/null 2>&1 || break; sleep 0.05; done

wmctrl -i -a "$notes"
wait_for test "$(xdotool getactivewindow)" = "$((notes))"
xdotool mousemove 640 200
xdotool key ctrl+alt+super+space
wait_for picker_shown
shoot window 640 200
xdotool key Escape
