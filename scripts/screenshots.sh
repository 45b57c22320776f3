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
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
sleep 0.5
DISPLAY=$display QT_QPA_PLATFORM=xcb PELMORA_SCREENSHOT_DIR="$out" LC_ALL=C.UTF-8 \
    "$ROOT/build/default/tests/gui/tst_gui" "$@"
DISPLAY=$display QT_QPA_PLATFORM=xcb PELMORA_SCREENSHOT_DIR="$out" LC_ALL=C.UTF-8 \
    "$ROOT/build/default/tests/finalizer/tst_finalizer" --class=TestOknoFinalizera
echo "screenshots in $out:"
ls "$out"
