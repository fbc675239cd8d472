#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) with a window manager (openbox,
# or the program named by WINDOW_MANAGER) and its own D-Bus session;
# everything started here is stopped at exit.
set -euo pipefail
window_manager=${WINDOW_MANAGER:-openbox}
for tool in Xvfb "$window_manager" xdotool dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "with-display: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "with-display: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

if [ "$window_manager" = openbox ]; then
  openbox --sm-disable >"$work/wm.log" 2>&1 &
else
  "$window_manager" >"$work/wm.log" 2>&1 &
fi
pids+=($!)
# The window manager is up once it answers for its desktops.
for _ in $(seq 100); do xdotool get_num_desktops >/dev/null 2>&1 && break; sleep 0.1; done
xdotool get_num_desktops >/dev/null 2>&1 || {
  echo "with-display: $window_manager did not start" >&2; cat "$work/wm.log" >&2; exit 1; }

export NO_AT_BRIDGE=1
set +e
dbus-run-session -- "$@"
status=$?
set -e
exit "$status"
