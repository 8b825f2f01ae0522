#!/usr/bin/env bash
# Screenshots on a headless sway, taken with grim (needs a build in build/):
# docs/screenshots/sway-picker.png, the picker floating under the pointer over
# a tiled terminal, and docs/screenshots/sway-grid.png, the Grid centred.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "${1:-}" != "--inside" ]; then
  exec bash scripts/sway-session.sh "$0" --inside
fi

out=docs/screenshots
mkdir -p "$out"
# shellcheck source=scripts/screenshots/lib/children.sh
. scripts/screenshots/lib/children.sh
# The frame of our window titled $1 ("x,y wxh", title bar included), once sway floats it.
frame() {
  swaymsg -r -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("name") == sys.argv[1] and n.get("type") == "floating_con":
        r, d = n["rect"], n["deco_rect"]
        print("%d,%d %dx%d" % (r["x"], r["y"] - d["height"], r["width"], r["height"] + d["height"]))
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))' "$1" | grep .
}
foot_on() { # foot_on TITLE WORKSPACE
  swaymsg -q "workspace number $2"
  # shellcheck disable=SC2086 # the setpriv words, or none
  $VANTOREL_SWAY_AS foot --title "$1" sh -c 'sleep 3600' >/dev/null 2>&1 &
  pids+=($!)
  wait_for sh -c "swaymsg -t get_tree | grep -q '\"name\": \"$1\"'"
}

wtype -s 3600000 & # a keyboard that stays, as a real seat has one
pids+=($!)
foot_on "Inbox" 2
foot_on "build log" 3
foot_on "Chat" 4
foot_on "notes.txt" 1

build/bin/vantorel 2>/dev/null &
app=$!
pids+=("$app")
wait_for build/bin/yabai -m query --spaces
yabai_pid=$(pgrep -P "$app" -x yabai || true)

swaymsg -q "seat seat0 cursor set 640 200"
wtype -M ctrl -M alt -M logo -k space -m logo -m alt -m ctrl
wait_for frame Vantorel
sleep 0.5 # placed and painted
read -r at size <<<"$(frame Vantorel)"
x=${at%,*} y=${at#*,} w=${size%x*} h=${size#*x}
# The picker with room around it, the pointer's place included.
grim -g "$((x - 60)),$((y - 40)) $((w + 120))x$((h + 80))" "$out/sway-picker.png"
echo "wrote $out/sway-picker.png"
wtype -k Escape

build/bin/vantorel 2>/dev/null
wait_for frame "Vantorel Grid"
sleep 0.7 # placed and painted
read -r at size <<<"$(frame "Vantorel Grid")"
grim -g "$at $size" "$out/sway-grid.png"
echo "wrote $out/sway-grid.png"
