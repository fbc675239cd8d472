#!/usr/bin/env bash
# Runs a test program inside a private D-Bus session with a fresh, unlocked
# GNOME Keyring, so tests never touch the user's own keyring.
set -euo pipefail
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "run_in_keyring: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/data"
# With a display a locked keyring would open an unlock prompt and wait for it;
# tests of the desktop program keep it (KEYRING_KEEP_DISPLAY=1) and never lock.
[ -n "${KEYRING_KEEP_DISPLAY:-}" ] || unset DISPLAY WAYLAND_DISPLAY
export VELMARIND_PRIVATE_KEYRING=1
dbus-run-session -- bash -c '
  eval "$(printf %s "velmarind-test" | gnome-keyring-daemon --unlock --components=secrets)"
  exec "$@"' run_in_keyring "$@"
