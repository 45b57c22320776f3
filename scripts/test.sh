#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and runs every test.
# Exit code: CTest's.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"
ensure_deps
build default
ctest --preset default "$@"
"$ROOT/scripts/acceptance.sh" --no-build
