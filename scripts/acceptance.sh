#!/usr/bin/env bash
# End-to-end acceptance run of the whole program, with real peers started here:
#   ewus-sim (HTTPS, a throw-away CA, a demo account), two FTP servers with TLS (pyftpdlib),
#   `pelmora -HEADLESS` with its web page and upload to FTP server A (program folder A),
#   the desktop window (pelmora-deskdriver: the program's window and check service, offscreen, typed
#   into and clicked) in program folder B with upload to FTP server B: one folder allows one
#   running copy, as in a clinic where each desk has its own folder.
# Round 1 checks from pelmora-tool, two browsers (headless chromium) and the desktop window at the
# same time. The configuration of folder A is then changed with `pelmora-tool config set` while the
# program runs; the program reads its configuration at start, so it keeps the old one until it is
# restarted (SIGTERM, start again). Round 2 checks again with the new configuration. At the end the
# program gets SIGTERM. Every answer is compared with what the demo patient must get, every
# confirmation file with the check it belongs to, every uploaded copy byte by byte with its
# confirmation; the configuration file must be as the tool left it.
# Exit 0 only when everything is right. The run's files stay in build/acceptance.
#   scripts/acceptance.sh [--no-build]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"
if [ "${1:-}" != "--no-build" ]; then
    ensure_deps
    build default >/dev/null
fi

DRIVER="$BIN/tests/acceptance/pelmora-deskdriver"
W="$ROOT/build/acceptance"
rm -rf "$W"
mkdir -p "$W/ca" "$W/A" "$W/B" "$W/ftpA" "$W/ftpB"
START=$SECONDS

FAILURES=()
fail() { FAILURES+=("$*"); echo "FAIL: $*" >&2; }

PIDS=()
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# Waits for "PORT n" in a peer's output file and prints n.
port_of() {
    local file=$1 pid=$2 port=""
    for _ in $(seq 200); do
        port=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$file")
        [ -n "$port" ] && { echo "$port"; return 0; }
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    return 1
}

free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# ---- peers ----
make_test_ca "$W/ca" "Pelmora acceptance CA"

LOGIN=DEMO1
EWUS_PASSWORD="demo-$(openssl rand -hex 6)"
"$SIM" --cert "$W/ca/server.pem" --key "$W/ca/server.key" --port 0 --latency-ms=40 \
    --account "$LOGIN:$EWUS_PASSWORD:7:SWD:123456789" --log "$W/sim-requests.log" >"$W/sim.out" 2>"$W/sim.err" &
PIDS+=($!)
SIM_PORT=$(port_of "$W/sim.out" $!) || { cat "$W/sim.err" >&2; echo "ewus-sim did not start" >&2; exit 1; }

FTP_PASSWORD="ftp-$(openssl rand -hex 6)"
for s in A B; do
    /usr/bin/python3 "$PEERS/ftpserver.py" --root "$W/ftp$s" --user "desk$s" --password "$FTP_PASSWORD" \
        --tls-cert "$W/ca/server.pem" --tls-key "$W/ca/server.key" >"$W/ftp$s.out" 2>"$W/ftp$s.err" &
    PIDS+=($!)
    port=$(port_of "$W/ftp$s.out" $!) || { cat "$W/ftp$s.err" >&2; echo "FTP server $s did not start" >&2; exit 1; }
    printf -v "FTP_PORT_$s" '%s' "$port"
done

export PELMORA_EWUS_URL="https://127.0.0.1:$SIM_PORT" PELMORA_EWUS_CA="$W/ca/ca.pem" PELMORA_UPLOAD_CA="$W/ca/ca.pem"
WEB_PORT=$(free_port)
WEB_PASSWORD="web-$(openssl rand -hex 6)"

# ---- configuration of both folders: plain settings as arguments, secrets through stdin ----
configure() {
    local home=$1 ftp_port=$2 user=$3
    shift 3
    PELMORA_HOME=$home "$TOOL" config set "SW_Nazwa=Przychodnia Akceptacja" "Login=$LOGIN" Oddzial=7 \
        SW_ID=123456789 UploadDest=FTP ftp_Host=127.0.0.1 "ftp_Port=$ftp_port" "ftp_User=$user" ftp_SSL=T \
        ftp_Passive=T "$@" >/dev/null
    printf 'Pass=%s\nftp_Pass=%s\nsrv_Haslo=%s\n' "$EWUS_PASSWORD" "$FTP_PASSWORD" "$WEB_PASSWORD" |
        PELMORA_HOME=$home "$TOOL" config set --stdin >/dev/null
}
configure "$W/A" "$FTP_PORT_A" deskA srv_Aktywny=T "srv_Port=$WEB_PORT"
configure "$W/B" "$FTP_PORT_B" deskB srv_Aktywny=F

# ---- the headless program ----
HEADLESS_PID=""
start_program() {
    local out=$1
    PELMORA_HOME="$W/A" "$PROGRAM" -HEADLESS >"$out" 2>"$out.err" &
    HEADLESS_PID=$!
    PIDS+=("$HEADLESS_PID")
    for _ in $(seq 100); do
        grep -q "^Serwer WWW: http://localhost:$WEB_PORT/" "$out" 2>/dev/null && return 0
        kill -0 "$HEADLESS_PID" 2>/dev/null || break
        sleep 0.1
    done
    cat "$out.err" >&2
    return 1
}
stop_program() {
    local out=$1 rc=0
    kill -TERM "$HEADLESS_PID"
    wait "$HEADLESS_PID" || rc=$?
    [ "$rc" -eq 0 ] || fail "pelmora -HEADLESS ended with exit $rc after SIGTERM"
    grep -q "^Zakończono\.$" "$out" || fail "pelmora -HEADLESS did not report its orderly end"
    if grep -v "^$" "$out.err" | grep -q .; then
        fail "pelmora -HEADLESS wrote errors: $(head -3 "$out.err")"
    fi
}
page_name() { curl -fsS "http://127.0.0.1:$WEB_PORT/" | sed -n 's/.*id="lSW"[^>]*>\([^<]*\)<.*/\1/p'; }

CFG_A="$W/A/pelmora.cfl"
CFG_HASH=$(sha256sum "$CFG_A" | cut -d' ' -f1)
start_program "$W/program1.out" || { echo "pelmora -HEADLESS did not start" >&2; exit 1; }

# ---- what each demo PESEL must get: the tool's outcome, the box text (it holds this; version-5
# answers add their additional informations after it), the box colour ----
declare -A OUTCOME=(
    [79060804378]=dcrOK [02070803628]=dcrOK [44051401359]=dcrOK [03070665355]=dcrOK [02082642235]=dcrOK
    [00032948271]=dcrOK [55021562501]=dcrNieUbezpieczony [01010153201]=dcrBrakWCWU [00060958187]=dcrBlad)
declare -A BOX=(
    [79060804378]="NazwiskoTAK ImięTAK - UBEZPIECZONY" [02070803628]="Kowalska Anna - UBEZPIECZONA"
    [44051401359]='Żółć & <Gęślą> "Jaźń" Łucja - UBEZPIECZONY' [03070665355]="NazwiskoUKR ImięUKR - UBEZPIECZONY"
    [02082642235]="NazwiskoUKR ImięUKR - UBEZPIECZONY" [00032948271]="NazwiskoTAK ImięTAK - UBEZPIECZONY"
    [55021562501]="NazwiskoNIE ImięNIE - Brak ubezpieczenia!!!" [01010153201]="@BRAKWCWU@")
declare -A WEB_COLOUR=([dcrOK]="rgba(0, 128, 0, 1)" [dcrNieUbezpieczony]="rgba(255, 0, 0, 1)")
declare -A DESK_COLOUR=([dcrOK]="#008000" [dcrNieUbezpieczony]="#ff0000")

# The text the service's register gives for a number it does not know.
BRAKWCWU_TEXT=""
box_ok() { # pesel text
    local want=${BOX[$1]}
    [ "$want" = "@BRAKWCWU@" ] && want=$BRAKWCWU_TEXT
    [[ "$2" == "eWUŚ: [PESEL $1] | $want"* ]]
}

# Checks in folder A: PESEL -> how many answers must have stored a confirmation.
declare -A STORED_A=() STORED_B=()
TOTAL_CHECKS=0

verify_tool() { # output file, PESELs...
    local out=$1 line pesel outcome
    shift
    for pesel in "$@"; do
        line=$(grep -P "^$pesel\t" "$out" | head -1) || true
        outcome=$(cut -f2 <<<"$line")
        TOTAL_CHECKS=$((TOTAL_CHECKS + 1))
        # Every answer of the service is kept, one without usable data too ("no usable answer").
        [[ "$(cut -f3 <<<"$line")" == "eWUŚ: [PESEL $pesel]"* ]] && STORED_A[$pesel]=$((${STORED_A[$pesel]:-0} + 1))
        [ "$outcome" = "${OUTCOME[$pesel]}" ] ||
            fail "pelmora-tool $pesel: got '${line:-nothing}', expected ${OUTCOME[$pesel]}"
    done
}

verify_boxes() { # output file, folder (A/B), kind (web/desk), lines "n pesel text colour" or "pesel text colour"
    local out=$1 folder=$2 kind=$3 pesel text col want_col
    while IFS=$'\t' read -r -a f; do
        if [ "$kind" = web ]; then pesel=${f[1]} text=${f[2]} col=${f[3]}; else pesel=${f[0]} text=${f[1]} col=${f[2]}; fi
        TOTAL_CHECKS=$((TOTAL_CHECKS + 1))
        if [ "$kind" = web ]; then want_col=${WEB_COLOUR[${OUTCOME[$pesel]}]:-}; else want_col=${DESK_COLOUR[${OUTCOME[$pesel]}]:-}; fi
        # An answer shown in the box was stored; an error box or no answer stores nothing.
        if [[ "$text" == "eWUŚ: [PESEL $pesel]"* ]]; then
            if [ "$folder" = A ]; then STORED_A[$pesel]=$((${STORED_A[$pesel]:-0} + 1)); else STORED_B[$pesel]=$((${STORED_B[$pesel]:-0} + 1)); fi
        fi
        if ! box_ok "$pesel" "$text"; then
            fail "$kind $pesel: box '$text', expected 'eWUŚ: [PESEL $pesel] | ${BOX[$pesel]}'"
        elif [ -n "$want_col" ] && [ "$col" != "$want_col" ]; then
            fail "$kind $pesel: box colour $col, expected $want_col"
        fi
    done <"$out"
}

# One round: the tool, two browsers and the desktop window at the same time. Each client of folder
# A has PESELs of its own: confirmations are named by second and PESEL, so one number checked twice
# in one second by two desks keeps one file (the later answer).
round() {
    local n=$1 tool_list=$2 web1=$3 web2=$4 desk_list=$5 rc
    local -a pids=()
    # shellcheck disable=SC2086
    PELMORA_HOME="$W/A" "$TOOL" check $tool_list >"$W/tool$n.out" 2>"$W/tool$n.err" &
    pids+=($!)
    printf '%s\n' "$WEB_PASSWORD" | /usr/bin/python3 "$ROOT/tests/acceptance/browsers.py" \
        --url "http://127.0.0.1:$WEB_PORT/" --lists "$web1" "$web2" >"$W/web$n.out" 2>"$W/web$n.err" &
    pids+=($!)
    # shellcheck disable=SC2086
    PELMORA_HOME="$W/B" QT_QPA_PLATFORM=offscreen "$DRIVER" $desk_list >"$W/desk$n.out" 2>"$W/desk$n.err" &
    pids+=($!)
    local names=(pelmora-tool browsers desktop) i=0
    for pid in "${pids[@]}"; do
        rc=0
        wait "$pid" || rc=$?
        case "${names[$i]}" in
        pelmora-tool) [ "$rc" -le 1 ] || fail "round $n: pelmora-tool exit $rc: $(head -3 "$W/tool$n.err")" ;;
        browsers) [ "$rc" -eq 0 ] || fail "round $n: browsers exit $rc: $(tail -5 "$W/web$n.err")" ;;
        desktop) [ "$rc" -eq 0 ] || fail "round $n: desktop window exit $rc: $(head -3 "$W/desk$n.err") $(grep -P '\t(TIMEOUT|DISABLED|BOX)\t' "$W/desk$n.out" | head -3)" ;;
        esac
        i=$((i + 1))
    done
    # shellcheck disable=SC2086
    verify_tool "$W/tool$n.out" $tool_list
    verify_boxes "$W/web$n.out" A web
    verify_boxes "$W/desk$n.out" B desk
    local want_web want_desk
    want_web=$(tr ',' '\n' <<<"$web1,$web2" | grep -c .) || true
    want_desk=$(wc -w <<<"$desk_list")
    [ "$(grep -c . "$W/web$n.out")" -eq "$want_web" ] || fail "round $n: $(grep -c . "$W/web$n.out") of $want_web browser checks answered"
    [ "$(grep -c . "$W/desk$n.out")" -eq "$want_desk" ] || fail "round $n: $(grep -c . "$W/desk$n.out") of $want_desk desktop checks answered"
}

# A number the register does not know answers with its own text; learn it once from the tool, so
# the boxes can be compared with it.
BRAKWCWU_TEXT=$(PELMORA_HOME="$W/A" "$TOOL" check --no-store 01010153201 2>/dev/null | cut -f3 | sed 's/.* | //') || true
[ -n "$BRAKWCWU_TEXT" ] || fail "pelmora-tool gave no text for a number unknown to the register"

round 1 "79060804378 55021562501 01010153201 00060958187" "02070803628,44051401359,03070665355" \
    "02082642235,00032948271" "79060804378 55021562501 01010153201 02070803628 44051401359"

# ---- the configuration changes while the program runs ----
[ "$(page_name)" = "Przychodnia Akceptacja" ] || fail "web page shows '$(page_name)' before the change"
PELMORA_HOME="$W/A" "$TOOL" config set "SW_Nazwa=Przychodnia Akceptacja 2" CWU_Wersja=5 >/dev/null
CFG_HASH=$(sha256sum "$CFG_A" | cut -d' ' -f1)
# Read at start only: the running program keeps serving with the configuration it started with.
[ "$(page_name)" = "Przychodnia Akceptacja" ] || fail "the running program changed its name to '$(page_name)'"
stop_program "$W/program1.out"
start_program "$W/program2.out" || { fail "pelmora -HEADLESS did not start again"; exit 1; }
[ "$(page_name)" = "Przychodnia Akceptacja 2" ] || fail "after the restart the web page shows '$(page_name)'"
PELMORA_HOME="$W/B" "$TOOL" config set CWU_Wersja=5 >/dev/null

round 2 "02082642235 02070803628 55021562501" "79060804378,01010153201,44051401359" \
    "03070665355,00032948271" "03070665355 02082642235 00032948271"

# Version 5 asks for the additional informations: the sim sends them only then.
grep -q "UKR" "$W/A/eWUS_Potwierdzenia/"*_03070665355.xml 2>/dev/null ||
    fail "after CWU_Wersja=5 the confirmation of 03070665355 lacks its additional information"

stop_program "$W/program2.out"

# ---- the files ----
# Confirmations: as many per PESEL as answered checks, each naming its PESEL.
verify_confirmations() { # folder, name of the associative array
    local folder=$1 pesel n
    local -n want=$2
    local dir="$W/$folder/eWUS_Potwierdzenia"
    for pesel in "${!want[@]}"; do
        n=$(find "$dir" -maxdepth 1 -name "*_$pesel.xml" | wc -l)
        # A number without a usable answer is asked again: two answers, one file when both came in
        # one second, two otherwise.
        if [ "${OUTCOME[$pesel]:-}" = dcrBlad ] && [ "$n" -gt "${want[$pesel]}" ] && [ "$n" -le $((2 * ${want[$pesel]})) ]; then
            continue
        fi
        [ "$n" -eq "${want[$pesel]}" ] || fail "folder $folder: $n confirmations of $pesel, expected ${want[$pesel]}"
    done
    local f
    for f in "$dir"/*.xml; do
        pesel=$(basename "$f" .xml)
        pesel=${pesel##*_}
        [ -n "${want[$pesel]:-}" ] || fail "folder $folder: confirmation $(basename "$f") of no check"
        grep -q "$pesel" "$f" || fail "folder $folder: $(basename "$f") does not name its PESEL"
    done
}
verify_confirmations A STORED_A
verify_confirmations B STORED_B

# Uploads: nothing left waiting, and every confirmation is on the server byte for byte. A number
# without a usable answer is asked again at once (new session); both answers are kept, and in one
# second the second one replaces the first in the folder, after the first was uploaded: the server
# then also holds the first one, as NAME_1.xml. Nothing else may be there.
RETRIED=0
for s in A B; do
    waiting=$(find "$W/$s/eWUS_PotwierdzeniaFTP" -type f 2>/dev/null | wc -l) || true
    [ "$waiting" -eq 0 ] || fail "folder $s: $waiting confirmations still waiting for upload"
    (cd "$W/ftp$s" && find . -type f -printf '%f\n' | sort) >"$W/ftp$s.names"
    (cd "$W/ftp$s" && find . -type f -exec sha256sum {} + | cut -d' ' -f1 | sort) >"$W/ftp$s.sums"
    for f in "$W/$s/eWUS_Potwierdzenia"/*.xml; do
        grep -qx "$(sha256sum "$f" | cut -d' ' -f1)" "$W/ftp$s.sums" ||
            fail "folder $s: $(basename "$f") has no identical copy on the FTP server"
    done
    while read -r name; do
        [ -f "$W/$s/eWUS_Potwierdzenia/$name" ] && continue
        base=${name%_[1-9].xml}
        pesel=${base##*_}
        if [ "$base" != "${name%.xml}" ] && [ -f "$W/$s/eWUS_Potwierdzenia/$base.xml" ] &&
            [ "${OUTCOME[$pesel]:-}" = dcrBlad ]; then
            RETRIED=$((RETRIED + 1))
        else
            fail "folder $s: the FTP server holds $name, which is no confirmation of the folder"
        fi
    done <"$W/ftp$s.names"
done

# The configuration file: the program never writes it; it is as the tool left it, owner-only,
# and still holds the new settings.
[ "$(sha256sum "$CFG_A" | cut -d' ' -f1)" = "$CFG_HASH" ] || fail "pelmora.cfl changed while the program ran"
[ "$(stat -c %a "$CFG_A")" = 600 ] || fail "pelmora.cfl has mode $(stat -c %a "$CFG_A"), expected 600"
PELMORA_HOME="$W/A" "$TOOL" config show >"$W/config-after.txt"
grep -qx "SW_Nazwa=Przychodnia Akceptacja 2" "$W/config-after.txt" || fail "pelmora.cfl lost SW_Nazwa"
grep -qx "CWU_Wersja=5" "$W/config-after.txt" || fail "pelmora.cfl lost CWU_Wersja"
grep -qx "Pass=\*\*\*" "$W/config-after.txt" || fail "pelmora.cfl lost the eWUŚ password"
# The desktop window kept its place in its settings file next to the program's configuration.
ls "$W/B/"*.xml >/dev/null 2>&1 || fail "the desktop window left no settings file in its folder"
# The lock was released: the program can start again at once.
start_program "$W/program3.out" || fail "pelmora -HEADLESS could not start after its SIGTERM"
stop_program "$W/program3.out"

uploaded=$(find "$W/ftpA" "$W/ftpB" -type f | wc -l)
echo "acceptance: $TOTAL_CHECKS checks (pelmora-tool, 2 browsers, desktop window), $(find "$W/A/eWUS_Potwierdzenia" "$W/B/eWUS_Potwierdzenia" -type f | wc -l) confirmations, $uploaded uploaded copies ($RETRIED of a first answer replaced by its retry), 1 configuration change + restart, $((SECONDS - START)) s"
if [ ${#FAILURES[@]} -gt 0 ]; then
    echo "acceptance: FAILED (${#FAILURES[@]} problems; files in $W)"
    exit 1
fi
echo "acceptance: all right"
