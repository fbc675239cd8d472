#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) with a window manager (openbox,
# or the program named by WINDOW_MANAGER), its own D-Bus session and a home of
# its own with an unlocked keyring; everything started here is stopped at exit.
set -euo pipefail
window_manager=${WINDOW_MANAGER:-openbox}
for tool in Xvfb "$window_manager" xdotool xdpyinfo dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "with-display: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
stop_started() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
cleanup() {
  stop_started
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 20 s for a command to succeed.
await() {
  local deadline=$((SECONDS + 20))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# Starts Xvfb and the window manager; fails (with their logs) when either
# does not answer. Under heavy load a server now and then dies at start, so
# the whole start is tried a few times.
start_display() {
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  local xvfb=$!
  await grep -q '^[0-9][0-9]*$' "$work/display" || { echo "with-display: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  await xdpyinfo || { echo "with-display: Xvfb on $DISPLAY does not answer" >&2; return 1; }

  if [ "$window_manager" = openbox ]; then
    openbox --sm-disable >"$work/wm.log" 2>&1 &
  else
    "$window_manager" >"$work/wm.log" 2>&1 &
  fi
  pids+=($!)
  # The window manager is up once it answers for its desktops.
  await xdotool get_num_desktops || {
    echo "with-display: $window_manager did not start" >&2
    kill -0 "$xvfb" 2>/dev/null || echo "with-display: Xvfb on $DISPLAY has exited" >&2
    return 1
  }
}

started=false
for attempt in 1 2 3; do
  if start_display; then started=true; break; fi
  cat "$work/xvfb.log" "$work/wm.log" >&2 2>/dev/null || true
  stop_started
  echo "with-display: start $attempt of 3 failed" >&2
done
$started || exit 1

export NO_AT_BRIDGE=1
# The session's keyring daemon would otherwise open the user's own login
# keyring, and where that has a password, an unlock prompt on this hidden
# display that no one answers.
mkdir -m 700 -p "$work/home/runtime"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/home/runtime"
set +e
dbus-run-session -- bash -c '
  eval "$(printf %s "velmarind-test" | gnome-keyring-daemon --unlock --components=secrets)"
  exec "$@"' with-display "$@"
status=$?
set -e
exit "$status"
