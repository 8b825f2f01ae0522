#!/usr/bin/env bash
# Sets up, builds and shows Vantorel's view of the desktop: the Spaces and the
# windows on them. With $DISPLAY set it looks at that display; without one it
# starts a virtual test desktop with four desktops and a few windows on them.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--inside" ]; then
  bash scripts/install-deps.sh
  bash scripts/build.sh release
  if [ -z "${DISPLAY:-}" ]; then
    exec build/bin/test-desktop --desktops 4 --names Mail,Code,Web,Chat -- "$0" --inside
  fi
  echo "== vantorel --dump (display $DISPLAY)"
  build/bin/vantorel --dump
  echo "== vantorel --dump-windows"
  build/bin/vantorel --dump-windows
  exit 0
fi

# On the test desktop: open windows, show the model, move one, show it again.
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
open() { # open <fifo-free> args...: starts testwin and waits until it is managed
  local out
  out=$(mktemp)
  build/bin/testwin "$@" >"$out" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
  head -n1 "$out"
  rm -f "$out"
}
notes=$(open --title "notes.txt" --class Editor --desktop 0)
open --title "Inbox" --class Mail --desktop 0 >/dev/null
open --title "build log" --class Terminal --desktop 1 >/dev/null
open --title "Clock" --class Clock --sticky --size 200x150 >/dev/null
open --title "" --class Scratch --desktop 2 >/dev/null

echo "== vantorel --dump"
build/bin/vantorel --dump
echo "== vantorel --dump-windows"
build/bin/vantorel --dump-windows
if [ -x build/bin/yabai ]; then
  build/bin/yabai & pids+=($!)
  for _ in $(seq 100); do build/bin/yabai -m query --spaces >/dev/null 2>&1 && break; sleep 0.05; done
  echo "== vantorel --move $notes 3"
  build/bin/vantorel --move "$notes" 3 || true
  echo "== vantorel --dump-windows"
  build/bin/vantorel --dump-windows
fi
