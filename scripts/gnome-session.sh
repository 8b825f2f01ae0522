#!/usr/bin/env bash
# gnome-session.sh DATA_DIRS COMMAND...: runs COMMAND on a headless GNOME
# Shell of its own (Wayland, no X server) with four static workspaces, private
# system and session buses, a temporary home, and the extensions found in
# DATA_DIRS (colon-separated folders holding gnome-shell/extensions/<uuid>/,
# such as the build's share folder) enabled, Vantorel's among them, and the
# tray's when installed. COMMAND runs once Vantorel's extension answers, with
# WAYLAND_DISPLAY, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS set. The
# shell's standard error goes to $VANTOREL_GNOME_LOG (default /dev/null).
# Everything started here is stopped by process id when COMMAND ends;
# COMMAND's status is ours.
set -euo pipefail
[ $# -gt 1 ] || { echo "usage: $0 DATA_DIRS COMMAND..." >&2; exit 2; }
data=
extensions="'ubuntu-appindicators@ubuntu.com'"
IFS=: read -ra dirs <<<"$1"
for dir in "${dirs[@]}"; do
  dir=$(cd "$dir" && pwd)
  data="${data:+$data:}$dir"
  for found in "$dir"/gnome-shell/extensions/*/metadata.json; do
    [ -e "$found" ] && extensions="$extensions, '$(basename "$(dirname "$found")")'"
  done
done
shift
home=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-gnome.XXXXXX")
mkdir -m 700 "$home/run"
mkdir -p "$home/data/applications"
# The Extensions app would make the shell look for updates online at start.
printf '[Desktop Entry]\nType=Application\nName=Extensions\nHidden=true\n' \
  >"$home/data/applications/org.gnome.Extensions.desktop"
cat >"$home/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$home/system_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/>
  </policy>
</busconfig>
EOF
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK I3SOCK
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" \
  XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  XDG_DATA_DIRS="$data:$home/data:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" \
  XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME NO_AT_BRIDGE=1 \
  GSETTINGS_BACKEND=dconf
dbus-daemon --config-file="$home/system-bus.conf" --nofork --nopidfile &
pids+=($!)
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/system_bus"
dbus-daemon --session --nofork --nopidfile --address="unix:path=$home/run/bus" &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$home/run/bus"
for _ in $(seq 100); do [ -S "$home/run/bus" ] && [ -S "$home/system_bus" ] && break; sleep 0.05; done
gsettings set org.gnome.mutter dynamic-workspaces false
gsettings set org.gnome.desktop.wm.preferences num-workspaces 4
gsettings set org.gnome.shell disable-user-extensions false
gsettings set org.gnome.shell enabled-extensions "[$extensions]"
gsettings set org.gnome.desktop.interface enable-animations false
gsettings set org.gnome.desktop.interface enable-hot-corners false
gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x800 \
  2>>"${VANTOREL_GNOME_LOG:-/dev/null}" >&2 &
shell=$!
pids+=("$shell")
answers() {
  gdbus call --session --dest com.quillon.Vantorel.Shell --object-path /com/quillon/Vantorel/Shell \
    --method org.freedesktop.DBus.Properties.Get com.quillon.Vantorel.Shell1 Version >/dev/null 2>&1
}
for _ in $(seq 600); do
  answers && break
  kill -0 "$shell" 2>/dev/null || { echo "gnome-shell ended at start" >&2; exit 1; }
  sleep 0.05
done
answers || { echo "Vantorel's extension did not answer" >&2; exit 1; }
# The shell opens its overview at start; the keys must reach the windows.
for _ in $(seq 100); do
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive 2>/dev/null |
    grep -q true && break
  sleep 0.05
done
gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
  --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' >/dev/null
export WAYLAND_DISPLAY=wayland-0
status=0
"$@" || status=$?
exit "$status"
