#!/usr/bin/env bash
# Sets up, builds and runs Vantorel. With $DISPLAY set it runs the application
# on that desktop until Ctrl-C. Without one it starts a virtual test desktop
# with four desktops and a few windows, runs the application there with its
# own session bus, and shows a window sent to the third desktop by
# ctrl+alt+super+3, then the notification a failing ctrl+alt+super+7 sends.
# `demo.sh sway` does the same on a headless sway (Wayland, no X server at
# all), run as nobody since sway refuses root, with foot terminals as windows
# and wtype typing the keys. `demo.sh gnome` does it on a headless GNOME Shell
# with Vantorel's extension from the build, the keys typed through Mutter's
# RemoteDesktop API, and GNOME Shell's own notifications.
# What the helpers (X server, window manager, session bus, notification server)
# and the application write to standard error goes to a log file in the
# temporary folder; the demo says where.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
"")
  bash scripts/install-deps.sh
  # Only the programs the demo runs: the tests and benchmarks take far longer.
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" \
    --target vantorel vantorel-app yabai testwin test-desktop
  if [ -n "${DISPLAY:-}" ]; then
    echo "== Vantorel runs on $DISPLAY: ctrl+alt+super+1…9 sends the focused window; Ctrl-C quits"
    exec build/bin/vantorel
  fi
  VANTOREL_DEMO_LOG=$(mktemp "${TMPDIR:-/tmp}/vantorel-demo.XXXXXX.log")
  export VANTOREL_DEMO_LOG
  echo "== the log of the helpers and the application: $VANTOREL_DEMO_LOG"
  exec build/bin/test-desktop --desktops 4 --names Mail,Code,Web,Chat -- \
    dbus-run-session -- "$0" --inside 2>>"$VANTOREL_DEMO_LOG"
  ;;
sway)
  bash scripts/install-deps.sh
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target vantorel vantorel-app yabai
  VANTOREL_DEMO_LOG=$(mktemp "${TMPDIR:-/tmp}/vantorel-demo.XXXXXX.log")
  export VANTOREL_DEMO_LOG
  echo "== the log of the helpers and the application: $VANTOREL_DEMO_LOG"
  VANTOREL_SWAY_LOG=$VANTOREL_DEMO_LOG exec bash scripts/sway-session.sh \
    "$0" --inside-sway 2>>"$VANTOREL_DEMO_LOG"
  ;;
gnome)
  bash scripts/install-deps.sh
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target vantorel vantorel-app yabai
  VANTOREL_DEMO_LOG=$(mktemp "${TMPDIR:-/tmp}/vantorel-demo.XXXXXX.log")
  export VANTOREL_DEMO_LOG
  echo "== the log of the helpers and the application: $VANTOREL_DEMO_LOG"
  VANTOREL_GNOME_LOG=$VANTOREL_DEMO_LOG exec bash scripts/gnome-session.sh build/share \
    "$0" --inside-gnome 2>>"$VANTOREL_DEMO_LOG"
  ;;
--inside | --inside-sway | --inside-gnome) ;;
*)
  echo "usage: $0 [sway|gnome]" >&2
  exit 2
  ;;
esac

# On the test desktop: open windows, start the application, press its keys.
# Standard error goes to the log here; a failure is also told on standard output.
trap 'echo "demo failed at line $LINENO; see ${VANTOREL_DEMO_LOG:-the log}"' ERR
pids=()
cleanup() {
  kill "${pids[@]}" 2>/dev/null || true
  # The application leaves its yabai running; this desktop is ours, so stop it.
  [ -n "${yabai_pid:-}" ] && kill "$yabai_pid" 2>/dev/null || true
  rm -f "${notifications:-}"
}
trap cleanup EXIT
open() { # open testwin-args...: starts testwin, prints the window id once it is managed
  local out
  out=$(mktemp)
  build/bin/testwin "$@" >"$out" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
  head -n1 "$out"
  rm -f "$out"
}
on_sway() { [ "$1" = --inside-sway ]; }
on_gnome() { [ "$1" = --inside-gnome ]; }
# foot --title TITLE, moved to workspace N by the shell (through Vantorel's extension).
foot_gnome() {
  foot --title "$1" sh -c 'sleep 3600' >/dev/null 2>&1 &
  pids+=($!)
  local wid=
  for _ in $(seq 100); do
    wid=$(build/bin/vantorel --dump-windows | grep -F " · $1" | grep -o 'wid=[0-9]*' | cut -d= -f2 || true)
    [ -n "$wid" ] && break
    sleep 0.05
  done
  gdbus call --session --dest com.quillon.Vantorel.Shell --object-path /com/quillon/Vantorel/Shell \
    --method com.quillon.Vantorel.Shell1.MoveWindow "$wid" "$(($2 - 1))" >/dev/null
}
# foot --title TITLE on workspace N (sway keeps a workspace only while it holds a window).
foot_on() {
  swaymsg -q "workspace number $2"
  # shellcheck disable=SC2086 # the setpriv words, or none
  $VANTOREL_SWAY_AS foot --title "$1" sh -c 'sleep 3600' >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    swaymsg -t get_tree | grep -q "\"name\": \"$1\"" && break
    sleep 0.05
  done
}
# The keys, as xdotool or wtype spells them.
press() { # press DIGIT: ctrl+alt+super+DIGIT
  if on_gnome "$mode"; then
    echo "keys ctrl+alt+super+$1" >&"${keys[1]}"
    read -r _ <&"${keys[0]}"
  elif on_sway "$mode"; then wtype -M ctrl -M alt -M logo "$1" -m logo -m alt -m ctrl; else xdotool key "ctrl+alt+super+$1"; fi
}
mode=$1
if on_gnome "$mode"; then
  # Keys through Mutter's RemoteDesktop API, from one process that stays.
  coproc keys { /usr/bin/python3 tests/support/gnome_input.py; }
  pids+=($!)
  read -r _ <&"${keys[0]}"
  foot_gnome "Inbox" 2
  foot_gnome "build log" 3
  foot_gnome "Chat" 4
  foot_gnome "notes.txt" 1
elif on_sway "$mode"; then
  # A keyboard that stays, as a real seat has one.
  wtype -s 3600000 &
  pids+=($!)
  foot_on "Inbox" 2
  foot_on "build log" 3
  foot_on "Chat" 4
  foot_on "notes.txt" 1
else
  notes=$(open --title "notes.txt" --class Editor --desktop 0)
  open --title "Inbox" --class Mail --desktop 0 >/dev/null
  open --title "build log" --class Terminal --desktop 1 >/dev/null
  open --title "Clock" --class Clock --sticky --size 200x150 >/dev/null
  open --title "" --class Scratch --desktop 2 >/dev/null
fi

echo "== vantorel --dump"
build/bin/vantorel --dump
echo "== vantorel --dump-windows"
build/bin/vantorel --dump-windows

# A notification server (GNOME Shell is its own), and a listener that keeps
# every notification sent.
notifications=$(mktemp)
if ! on_gnome "$mode"; then
  dunst &
  pids+=($!)
fi
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
    grep -q "boolean true" && break
  sleep 0.05
done
dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify',destination='org.freedesktop.Notifications'" \
  >"$notifications" &
pids+=($!)
for _ in $(seq 100); do [ -s "$notifications" ] && break; sleep 0.05; done
# "Summary: body" of each Notify call so far: after the application's name
# and icon, its third and fourth strings.
sent() {
  awk '/^[^ ]/ { n = /member=Notify/ ? 0 : 4; next }
       /^   string "/ && n < 4 { n++; sub(/^   string "/, ""); sub(/"$/, "")
                                 if (n == 3) summary = $0
                                 if (n == 4) print summary ": " $0 }' "$notifications"
}

echo "== vantorel (the application; its log goes to $VANTOREL_DEMO_LOG)"
build/bin/vantorel &
app=$!
pids+=($app)
for _ in $(seq 200); do build/bin/yabai -m query --spaces >/dev/null 2>&1 && break; sleep 0.05; done
yabai_pid=$(pgrep -P "$app" -x yabai || true)

if ! on_sway "$mode" && ! on_gnome "$mode"; then
  wmctrl -i -a "$notes"
  for _ in $(seq 100); do [ "$(xdotool getactivewindow 2>/dev/null)" = "$((notes))" ] && break; sleep 0.05; done
fi
echo "== ctrl+alt+super+3 with notes.txt focused"
press 3
sleep 0.5
build/bin/vantorel --dump-windows
echo "== ctrl+alt+super+7 (there are only four desktops)"
before=$(sent | wc -l)
press 7
for _ in $(seq 100); do [ "$(sent | wc -l)" -gt "$before" ] && break; sleep 0.05; done
echo "== the notification it sent"
sent | tail -n +"$((before + 1))"
echo "== SIGTERM ends the application"
kill -TERM "$app"
wait "$app" && echo "exit status 0"
echo "== the application's log lines are in $VANTOREL_DEMO_LOG"
