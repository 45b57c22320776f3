#!/usr/bin/env bash
# Renders the program's windows to PNG files under build/screenshots/: runs the widget tests on
# a virtual X display with a window manager, so real fonts and window frames show.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"
ensure_deps
build default
out="$ROOT/build/screenshots"
rm -rf "$out"
mkdir -p "$out"
start_virtual_display
QT_QPA_PLATFORM=xcb PELMORA_SCREENSHOT_DIR="$out" LC_ALL=C.UTF-8 \
    "$ROOT/build/default/tests/gui/tst_gui" "$@"
QT_QPA_PLATFORM=xcb PELMORA_SCREENSHOT_DIR="$out" LC_ALL=C.UTF-8 \
    "$ROOT/build/default/tests/finalizer/tst_finalizer" --class=TestOknoFinalizera
echo "screenshots in $out:"
ls "$out"
