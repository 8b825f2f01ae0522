#!/usr/bin/env bash
# Screenshots of the tray menu on a test desktop (Xvfb + openbox + trayer, a
# private session bus): docs/screenshots/menu-icon.png (the icon in the tray),
# docs/screenshots/menu-notifications-on.png with dunst
# running, docs/screenshots/menu-warning.png with no notification server after
# a failed move. Run from the repository root after building the release
# preset:   scripts/screenshots/menu.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${VANTOREL_BIN_DIR:-$root/build/bin}
out=$root/docs/screenshots
mkdir -p "$out"

if [[ "${1:-}" != --inside ]]; then
  exec "$bin/test-desktop" --desktops 4 -- bash ${MENU_SH_TRACE:+-x} "$0" --inside "$@"
fi
shift

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 10 s for a command to succeed.
until_ok() {
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "menu.sh: timed out waiting for: $*" >&2; return 1
}

# A private bus that activates nothing: no notification server unless we start one.
cat > "$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile 2>/dev/null &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
until_ok test -S "$work/bus"

trayer --edge top --align right --widthtype request --height 24 --transparent false \
  --tint 0x303030 --SetDockType true &
pids+=($!)
until_ok xdotool search --class trayer

"$bin/testwin" --title "Mail" --focus &
pids+=($!)

# The icon: our window (class "Vantorel") embedded in trayer's tree; the
# menu is one of ours at the top level.
icon_window() {
  xwininfo -root -tree | awk '/ "Vantorel"\)/ && match($0, /^ +/) && RLENGTH > 5 && !n++ {print $1}'
}
icon_present() { test -n "$(icon_window)"; }
# The icon plus at least one more of our windows in view.
menu_open() { (($(xdotool search --onlyvisible --class '^Vantorel$' | wc -l) > 1)); }

shot() { # name: opens the menu on the icon, saves the screen, closes the menu
  local icon
  icon=$(icon_window)
  xdotool mousemove --window "$icon" 11 11 click 1
  until_ok menu_open
  # Open the Space submenu too, so both show.
  xdotool key --delay 100 Down ${2:-} Right
  sleep 0.5 # let the menus draw
  import -window root "$out/menu-$1.png"
  xdotool key Escape
}

run_app() {
  "$bin/vantorel" &
  app=$!
  pids+=($app)
  until_ok icon_present
}

dunst 2>/dev/null & dunst_pid=$!
pids+=($dunst_pid)
until_ok dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
  org.freedesktop.DBus.GetNameOwner string:org.freedesktop.Notifications
run_app
# The icon in the tray, enlarged four times.
import -window root -crop 48x24+1232+0 "$work/icon.png"
convert "$work/icon.png" +repage -scale 400% "$out/menu-icon.png"
shot notifications-on
kill "$app" "$dunst_pid"; wait "$app" "$dunst_pid" 2>/dev/null || true

run_app
# A failed move (there is no ninth Space) makes the last error.
xdotool key ctrl+alt+super+9
sleep 1
shot warning Down
echo "menu.sh: wrote $out/menu-icon.png, $out/menu-notifications-on.png, $out/menu-warning.png"
