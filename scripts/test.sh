#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, checks the Debian package and runs
# every test. Exit code: CTest's (or 1 when the package is wrong).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"
ensure_deps
build default
deb=$("$ROOT/scripts/package.sh")
echo "Debian package: $deb"
ctest --preset default "$@"
"$ROOT/scripts/acceptance.sh" --no-build
