#!/usr/bin/env bash
# Runs a command with HOME set to a fresh home whose login keyring has a
# password, holds the program's chat key and is locked, as on a developer's
# own desktop account: a keyring daemon started for that home asks to unlock
# it when the key is read.
set -euo pipefail
for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  command -v "$tool" >/dev/null || { echo "with-locked-login-keyring: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
# A daemon of its own creates the login keyring with a password, stores the
# key in it and ends; the keyring file stays, locked.
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/runtime" dbus-run-session -- bash -c '
  printf %s "a-login-password" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  daemon=$!
  stored=false
  for _ in $(seq 100); do
    if printf %s "sk-login-keyring" | secret-tool store --label="Parlivo AI API key" target "com.halvyn.velmarind/Parlivo AI API key" 2>/dev/null; then
      stored=true; break
    fi
    sleep 0.1
  done
  kill "$daemon"; wait "$daemon" || true
  $stored' 2>/dev/null || { echo "with-locked-login-keyring: the login keyring was not made" >&2; exit 1; }
export HOME="$home" XDG_RUNTIME_DIR="$home/runtime"
unset XDG_DATA_HOME
"$@"
