#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and runs Pelmora.
#   scripts/run.sh              the desktop program against ewus-sim: a throw-away CA, a demo account
#                               and patients, a demo configuration in a scratch program folder
#                               (without a display: `pelmora -HEADLESS`, its web page on a free port
#                               with a fresh demo password; Ctrl+C ends it)
#   scripts/run.sh --real       the desktop program with the real eWUŚ service and the configuration
#                               of its program folder (PELMORA_HOME, else build/default/src/app);
#                               without a display `pelmora -HEADLESS` with that configuration
#   scripts/run.sh tool ARGS... pelmora-tool ARGS...
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"
ensure_deps
build default >/dev/null
TOOL="$ROOT/build/default/src/app/pelmora-tool"
PROGRAM="$ROOT/build/default/src/app/pelmora"
SIM="$ROOT/build/default/tools/ewus-sim/ewus-sim"

have_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }

case "${1:-}" in
tool)
    shift
    exec "$TOOL" "$@"
    ;;
--real)
    if ! have_display; then
        echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running pelmora -HEADLESS." >&2
        exec "$PROGRAM" -HEADLESS
    fi
    exec "$PROGRAM"
    ;;
"") ;;
*)
    echo "usage: scripts/run.sh [--real | tool ARGS...]" >&2
    exit 2
    ;;
esac

# Everything of the demo lives here and is made afresh on every run.
DEMO="$ROOT/build/demo"
rm -rf "$DEMO"
mkdir -p "$DEMO/ca" "$DEMO/home"

# A throw-away CA and a certificate for 127.0.0.1, valid for a day.
"$ROOT/tools/testca/testca.sh" "$DEMO/ca" "Pelmora demo CA" 1

# The double with one demo account; its register knows the demo patients below.
LOGIN=DEMO1
PASSWORD=demo-haslo
CONFIG_PASSWORD=demo
"$SIM" --cert "$DEMO/ca/server.pem" --key "$DEMO/ca/server.key" --port 0 \
    --account "$LOGIN:$PASSWORD:7:SWD:123456789" --log "$DEMO/requests.log" >"$DEMO/sim.out" 2>"$DEMO/sim.err" &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null || true' EXIT
PORT=""
for _ in $(seq 100); do
    PORT=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$DEMO/sim.out")
    [ -n "$PORT" ] && break
    kill -0 "$SIM_PID" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$PORT" ]; then
    echo "ewus-sim did not start:" >&2
    cat "$DEMO/sim.err" >&2
    exit 1
fi
echo "ewus-sim listens on https://127.0.0.1:$PORT (pid $SIM_PID)"

export PELMORA_HOME="$DEMO/home" PELMORA_EWUS_URL="https://127.0.0.1:$PORT" PELMORA_EWUS_CA="$DEMO/ca/ca.pem"
"$TOOL" config set "SW_Nazwa=Przychodnia Demo" "Login=$LOGIN" "Pass=$PASSWORD" Oddzial=7 SW_ID=123456789 \
    "HasloCfg=$CONFIG_PASSWORD"

if have_display; then
    cat <<TEXT

Starting pelmora (program folder $PELMORA_HOME). PESELs to try:
  02070803628  insured woman (Kowalska Anna)
  79060804378  insured man
  55021562501  not insured
  01010153201  unknown to the central register (CWU)
  00060958187  no usable answer
Configuration password (Menu > Konfiguracja): $CONFIG_PASSWORD
TEXT
    rc=0
    "$PROGRAM" || rc=$?
    echo "pelmora ended (exit $rc)."
    if [ -d "$PELMORA_HOME/eWUS_Potwierdzenia" ]; then
        echo "Confirmation files in $PELMORA_HOME/eWUS_Potwierdzenia:"
        ls -l "$PELMORA_HOME/eWUS_Potwierdzenia"
    fi
    exit $rc
fi

# No display: the same program without a window, serving its web page.
WEB_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("", 0)); print(s.getsockname()[1])')
WEB_PASSWORD="demo-$(openssl rand -hex 4)"
"$TOOL" config set srv_Aktywny=T "srv_Port=$WEB_PORT" >/dev/null
printf 'srv_Haslo=%s\n' "$WEB_PASSWORD" | "$TOOL" config set --stdin >/dev/null
cat <<TEXT

No display (neither DISPLAY nor WAYLAND_DISPLAY is set): starting pelmora -HEADLESS
(program folder $PELMORA_HOME); Ctrl+C ends it.
Web page: http://127.0.0.1:$WEB_PORT/  (all interfaces)
Web password: $WEB_PASSWORD
PESELs to try: 02070803628 (insured), 55021562501 (not insured), 01010153201 (unknown to CWU)
TEXT
rc=0
"$PROGRAM" -HEADLESS || rc=$?
echo "pelmora ended (exit $rc)."
if [ -d "$PELMORA_HOME/eWUS_Potwierdzenia" ]; then
    echo "Confirmation files in $PELMORA_HOME/eWUS_Potwierdzenia:"
    ls -l "$PELMORA_HOME/eWUS_Potwierdzenia"
fi
exit $rc
