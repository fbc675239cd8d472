#!/usr/bin/env bash
# velmarind-host under valgrind's memcheck: start-up, commands of each kind
# (event loop, key commands on their thread without a Secret Service, a
# transfer on the pool) and the orderly exit at end of input. Fails on any
# memcheck error (an invalid read or write, a use of uninitialised memory);
# leaks are not judged here. Exits 77 (skipped) without valgrind.
# usage: host_under_valgrind.sh VELMARIND_HOST
set -euo pipefail
host=$1
command -v valgrind >/dev/null || { echo "skipped: valgrind is not installed (scripts/install-deps)" >&2; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/requests" <<'REQUESTS'
{"id": 1, "cmd": "list_companies", "args": {}, "window": "main"}
{"id": 2, "cmd": "create_company", "args": {"name": "Valgrind", "description": "memcheck"}, "window": "main"}
{"id": 3, "cmd": "get_settings", "args": {}, "window": "main"}
{"id": 4, "cmd": "get_api_key", "args": {}, "window": "main"}
{"id": 5, "cmd": "fetch_website", "args": {"url": "http://127.0.0.1:1/"}, "window": "main"}
{"id": 6, "cmd": "no_such_command", "args": {}, "window": "main"}
REQUESTS

status=0
XDG_DATA_HOME="$work/data" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=no --log-file="$work/memcheck.log" \
  "$host" <"$work/requests" >"$work/replies" || status=$?
cat "$work/memcheck.log"
if [ "$status" -ne 0 ]; then
  echo "velmarind-host exited with $status under memcheck (99: memcheck found errors)" >&2
  exit 1
fi
# Every request was answered.
for id in 1 2 3 4 5 6; do
  grep -q "\"id\":$id[,}]" "$work/replies" || { echo "no reply to request $id" >&2; cat "$work/replies" >&2; exit 1; }
done
echo "velmarind-host: no memcheck errors from start-up to exit"
