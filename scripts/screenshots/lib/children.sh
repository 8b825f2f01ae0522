# shellcheck shell=bash
# Sourced by the screenshot scripts that start the application: what they start
# goes into `pids` (and the application's yabai into `yabai_pid`), and is
# stopped by pid when the script ends; `wait_for` waits, bounded, for a
# command to succeed.
pids=()
cleanup() {
  kill "${pids[@]}" 2>/dev/null || true
  [ -n "${yabai_pid:-}" ] && kill "$yabai_pid" 2>/dev/null || true
}
trap cleanup EXIT
wait_for() { # wait_for COMMAND...: up to 5 s until it succeeds
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  return 1
}
