#!/usr/bin/env bash
# sway-session.sh COMMAND...: runs COMMAND on a headless sway of its own, with
# no X server, on a session bus of its own (dbus-run-session). sway refuses
# root: run as root, sway runs as nobody (and so should the windows COMMAND
# opens: $VANTOREL_SWAY_AS holds the setpriv words for that, empty otherwise).
# sway's standard error goes to $VANTOREL_SWAY_LOG (default /dev/null). sway
# and its folder go when COMMAND ends; COMMAND's status is ours.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND..." >&2; exit 2; }
home=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-sway.XXXXXX")
chmod 711 "$home"
mkdir -m 700 "$home/run"
as=()
if [ "$(id -u)" = 0 ]; then
  chown nobody:nogroup "$home/run"
  as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
printf 'xwayland disable\ndefault_border normal\nfocus_follows_mouse no\n' >"$home/sway.conf"
chmod 644 "$home/sway.conf"
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK I3SOCK DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR="$home/run" HOME="$home/run"
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  "${as[@]}" sway -c "$home/sway.conf" 2>>"${VANTOREL_SWAY_LOG:-/dev/null}" &
sway_pid=$!
trap 'kill "$sway_pid" 2>/dev/null || true; wait "$sway_pid" 2>/dev/null || true; rm -rf "$home"' EXIT
SWAYSOCK=
for _ in $(seq 200); do
  SWAYSOCK=$(ls "$home"/run/sway-ipc.*.sock 2>/dev/null | head -n1 || true)
  [ -n "$SWAYSOCK" ] && swaymsg -s "$SWAYSOCK" -t get_version >/dev/null 2>&1 && break
  SWAYSOCK=
  sleep 0.05
done
[ -n "$SWAYSOCK" ] || { echo "sway did not start" >&2; exit 1; }
WAYLAND_DISPLAY=$(cd "$home/run" && ls wayland-* | grep -v lock | head -n1)
export SWAYSOCK WAYLAND_DISPLAY VANTOREL_SWAY_AS="${as[*]}"
status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
