#!/usr/bin/env bash
# Runs a check of the real program against the fakes (live_turn.py, or the
# session benchmark) in a mount namespace of its own, so its /etc/hosts and CA
# bundle reach no other process. Needs root (the tests run as root); skipped
# (77) without it, or without node or the front end's packages.
# usage: run.sh SCRIPT.py PROGRAM HOST WEB_DIR ARGS...
set -euo pipefail
web=$4
command -v node >/dev/null && [ -x "$web/node_modules/.bin/rolldown" ] || {
  echo "skipped: node or the front end's packages are missing (cd web && npm ci)" >&2; exit 77; }
unshare --mount true 2>/dev/null || { echo "skipped: unshare --mount needs root" >&2; exit 77; }
exec unshare --mount -- python3 "$@"
