#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and starts the program.
# Arguments are passed on to it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"
ensure_deps
build default >/dev/null
exec "$ROOT/build/default/src/app/pelmora-tool" "$@"
