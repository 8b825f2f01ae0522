#!/usr/bin/env bash
# Screenshots on a headless GNOME Shell with Vantorel's extension (needs a build
# in build/): docs/screenshots/gnome-picker.png, the picker under the pointer
# over a terminal, and docs/screenshots/gnome-grid.png, the Grid centred. The
# pictures and the windows' places come from the tests' own shell extension.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "${1:-}" != "--inside" ]; then
  exec bash scripts/gnome-session.sh build/share:build/tests/support/share bash "$0" --inside
fi

out=$(pwd)/docs/screenshots
mkdir -p "$out"
# shellcheck source=scripts/screenshots/lib/children.sh
. scripts/screenshots/lib/children.sh
shell() { # shell METHOD ARGS...: a call to the tests' extension
  gdbus call --session --dest com.quillon.VantorelTest --object-path /com/quillon/VantorelTest \
    --method "com.quillon.VantorelTest1.$1" "${@:2}"
}
# The frame of the window titled $1 ("x y width height"), or the id of it with $2 = id.
window() {
  shell State | python3 -c '
import ast, json, sys
state = json.loads(ast.literal_eval(sys.stdin.read())[0])
for w in state["windows"]:
    f = w["frame"]
    if w["title"] == sys.argv[1] and f["width"] > 0:
        print(w["id"] if sys.argv[2] == "id" else "%d %d %d %d" % (f["x"], f["y"], f["width"], f["height"]))
        break
else:
    sys.exit(1)' "$1" "${2:-frame}"
}
coproc INPUT { exec /usr/bin/python3 tests/support/gnome_input.py; }
pids+=("$INPUT_PID")
read -r _ <&"${INPUT[0]}" # ready
input() { echo "$*" >&"${INPUT[1]}"; read -r _ <&"${INPUT[0]}"; }
foot_on() { # foot_on TITLE WORKSPACE
  foot --title "$1" sh -c 'sleep 3600' >/dev/null 2>&1 &
  pids+=("$!")
  wait_for window "$1"
  shell Move "$(window "$1" id)" "$(($2 - 1))" >/dev/null
}

foot_on "Inbox" 2
foot_on "build log" 3
foot_on "Chat" 4
foot_on "notes.txt" 1
shell Focus "$(window notes.txt id)" >/dev/null

build/bin/vantorel 2>/dev/null &
app=$!
pids+=("$app")
wait_for build/bin/yabai -m query --spaces
yabai_pid=$(pgrep -P "$app" -x yabai || true)

input move 600 250
input keys ctrl+alt+super+space
wait_for window Vantorel
sleep 0.7 # placed and painted
read -r x y w h <<<"$(window Vantorel)"
# The picker with room around it, the pointer's place included.
shell Screenshot "$((x - 60))" "$((y - 40))" "$((w + 120))" "$((h + 80))" "$out/gnome-picker.png" >/dev/null
echo "wrote $out/gnome-picker.png"
input keys escape

build/bin/vantorel 2>/dev/null
wait_for window "Vantorel Grid"
sleep 0.7 # placed and painted
read -r x y w h <<<"$(window "Vantorel Grid")"
shell Screenshot "$x" "$y" "$w" "$h" "$out/gnome-grid.png" >/dev/null
echo "wrote $out/gnome-grid.png"
