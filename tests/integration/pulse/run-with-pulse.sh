#!/usr/bin/env bash
# Runs a command against a private PulseAudio server with one null sink
# (ci_sink, 48 kHz stereo) as the default. Exits 77 (skipped) when no server
# program is installed.
set -euo pipefail

if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
  echo "skipped: pulseaudio and pactl are not installed" >&2
  exit 77
fi

runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export PULSE_SERVER="unix:$runtime/pulse/native"
# Keep the server away from any user configuration and cookie.
export HOME="$runtime"

stop_server() {
  if [ -f "$runtime/pulse/pid" ]; then
    kill "$(cat "$runtime/pulse/pid")" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$(cat "$runtime/pulse/pid" 2>/dev/null)" 2>/dev/null || break
      sleep 0.1
    done
  fi
  rm -rf "$runtime"
}
trap stop_server EXIT

pulseaudio --daemonize=yes -n --exit-idle-time=-1 --disallow-exit --use-pid-file=yes \
  --log-target=file:"$runtime/pulse.log" \
  -L module-native-protocol-unix -L "module-null-sink sink_name=ci_sink rate=48000 channels=2"

for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
  echo "the private PulseAudio server did not start" >&2
  cat "$runtime/pulse.log" >&2 || true
  exit 1
fi
pactl set-default-sink ci_sink

status=0
"$@" || status=$?
exit "$status"
