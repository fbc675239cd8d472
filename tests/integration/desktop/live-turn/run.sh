#!/usr/bin/env bash
# Runs the live-turn check in a mount namespace of its own, so its /etc/hosts
# and CA bundle reach no other process. Needs root (the tests run as root);
# skipped (77) without it, or without node or the front end's packages.
set -euo pipefail
web=$3
command -v node >/dev/null && [ -x "$web/node_modules/.bin/rolldown" ] || {
  echo "skipped: node or the front end's packages are missing (cd web && npm ci)" >&2; exit 77; }
unshare --mount true 2>/dev/null || { echo "skipped: unshare --mount needs root" >&2; exit 77; }
exec unshare --mount -- python3 "$(dirname "$0")/live_turn.py" "$@"
