#!/usr/bin/env bash
# Fault injection under load: `pelmora -HEADLESS` with its web page and upload to an FTPS server
# runs the whole time; scenario after scenario, ewus-sim and the FTP server are restarted on the
# same ports with faults (latency, 500s, truncated bodies, dropped connections, expired sessions,
# a certificate of an unknown CA, a server that is gone), or the confirmation folders become full
# (a small tmpfs) or read-only (a read-only bind mount), while sessions of the web load check
# distinct numbers. At the end the faults are removed and the program gets SIGTERM, which uploads
# what waits. Then the books: every answered check must have its confirmation (or, when the folder
# could not be written, that is counted and named), and every confirmation must be on the FTP
# server byte for byte or still waiting. One line per scenario, a total, exit 1 on any loss.
#   scripts/robustness.sh [--no-build] [--rounds N]   (N: how often the list of scenarios runs, 1)
# Disk scenarios need root with CAP_SYS_ADMIN (mount); without it they are skipped and said so.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"
BUILD=1
ROUNDS=1
while [ $# -gt 0 ]; do
    case "$1" in
    --no-build) BUILD=0 ;;
    --rounds) ROUNDS=$2; shift ;;
    *) echo "usage: scripts/robustness.sh [--no-build] [--rounds N]" >&2; exit 2 ;;
    esac
    shift
done
if [ $BUILD -eq 1 ]; then
    ensure_deps
    build default >/dev/null
fi
PY=/usr/bin/python3
W="$ROOT/build/robustness"
MOUNTS=()
PIDS=()
cleanup() {
    local m pid
    for m in "${MOUNTS[@]}"; do umount "$m" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
for m in "$W/home/eWUS_Potwierdzenia" "$W/home/eWUS_PotwierdzeniaFTP"; do umount "$m" 2>/dev/null || true; done
rm -rf "$W"
mkdir -p "$W/ca" "$W/wrong" "$W/home" "$W/ftp" "$W/log" "$W/kept"

free_port() { $PY -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
make_test_ca "$W/ca" "Pelmora robustness CA"
make_test_ca "$W/wrong" "Unknown CA" # a certificate the program does not trust

SIM_PORT=$(free_port)
FTP_PORT=$(free_port)
WEB_PORT=$(free_port)
LOGIN=ROB1
EWUS_PASSWORD="rob-$(openssl rand -hex 6)"
FTP_PASSWORD="ftp-$(openssl rand -hex 6)"
WEB_PASSWORD="web-$(openssl rand -hex 6)"

listening() { # port: waits up to 10 s for a listener on 127.0.0.1
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
SIM_PID=""
start_sim() { # ca dir, extra switches...
    local ca=$1
    shift
    [ -z "$SIM_PID" ] || { kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null || true; }
    "$SIM" --cert "$ca/server.pem" --key "$ca/server.key" --port "$SIM_PORT" \
        --account "$LOGIN:$EWUS_PASSWORD:7:SWD:123456789" "$@" >>"$W/log/sim.out" 2>>"$W/log/sim.err" &
    SIM_PID=$!
    PIDS+=("$SIM_PID")
    listening "$SIM_PORT" || { echo "ewus-sim did not start on $SIM_PORT" >&2; exit 1; }
}
FTP_PID=""
stop_ftp() { [ -z "$FTP_PID" ] || { kill "$FTP_PID" 2>/dev/null; wait "$FTP_PID" 2>/dev/null || true; FTP_PID=""; }; }
start_ftp() { # ca dir, extra switches...
    local ca=$1
    shift
    stop_ftp
    $PY "$PEERS/ftpserver.py" --port "$FTP_PORT" --root "$W/ftp" --user rob --password "$FTP_PASSWORD" \
        --tls-cert "$ca/server.pem" --tls-key "$ca/server.key" "$@" >>"$W/log/ftp.out" 2>>"$W/log/ftp.err" &
    FTP_PID=$!
    PIDS+=("$FTP_PID")
    listening "$FTP_PORT" || { echo "the FTP server did not start on $FTP_PORT" >&2; exit 1; }
}

export PELMORA_HOME="$W/home" PELMORA_EWUS_URL="https://127.0.0.1:$SIM_PORT" PELMORA_EWUS_CA="$W/ca/ca.pem"
export PELMORA_UPLOAD_CA="$W/ca/ca.pem"
"$TOOL" config set "SW_Nazwa=Przychodnia Próba" "Login=$LOGIN" Oddzial=7 SW_ID=123456789 UploadDest=FTP \
    ftp_Host=127.0.0.1 "ftp_Port=$FTP_PORT" ftp_User=rob ftp_SSL=T ftp_Passive=T srv_Aktywny=T "srv_Port=$WEB_PORT" >/dev/null
printf 'Pass=%s\nftp_Pass=%s\nsrv_Haslo=%s\n' "$EWUS_PASSWORD" "$FTP_PASSWORD" "$WEB_PASSWORD" |
    "$TOOL" config set --stdin >/dev/null
mkdir -p "$W/home/eWUS_Potwierdzenia" "$W/home/eWUS_PotwierdzeniaFTP"
chmod 700 "$W/home/eWUS_Potwierdzenia" "$W/home/eWUS_PotwierdzeniaFTP"

start_sim "$W/ca"
start_ftp "$W/ca"
"$PROGRAM" -HEADLESS >"$W/log/program.out" 2>"$W/log/program.err" &
PROGRAM_PID=$!
PIDS+=("$PROGRAM_PID")
for _ in $(seq 100); do
    grep -q "^Serwer WWW:" "$W/log/program.out" 2>/dev/null && break
    sleep 0.1
done
grep -q "^Serwer WWW:" "$W/log/program.out" || { echo "pelmora -HEADLESS did not start" >&2; cat "$W/log/program.err" >&2; exit 1; }

SESSIONS=${ROBUSTNESS_SESSIONS:-8}
CHECKS=${ROBUSTNESS_CHECKS:-5}
NEXT=0
can_mount=1
mount -t tmpfs -o size=1m tmpfs "$W/kept" 2>/dev/null && umount "$W/kept" || can_mount=0

# Files a full or read-only folder held are put back into the real folder after the scenario.
unmount_keep() { # folder
    local m=$1
    mkdir -p "$W/kept/$(basename "$m")"
    cp -a "$m"/. "$W/kept/$(basename "$m")/" 2>/dev/null || true
    # An upload may still hold a file open there for a moment.
    for _ in $(seq 50); do umount "$m" 2>/dev/null && break; sleep 0.1; done
    # Still busy: detach it now; what is open there is finished on the detached mount.
    if mountpoint -q "$m"; then
        echo "$m busy: detached (umount -l)" >&2
        umount -l "$m"
    fi
    cp -a "$W/kept/$(basename "$m")"/. "$m"/ 2>/dev/null || true
    rm -rf "$W/kept/$(basename "$m")"
    MOUNTS=("${MOUNTS[@]/$m/}")
}

scenario() { # name, setup command, teardown command
    local name=$1 setup=$2 teardown=$3 out
    eval "$setup"
    out="$W/log/load-$NEXT.txt"
    printf '%s\n' "$WEB_PASSWORD" | $PY "$ROOT/tests/acceptance/webload.py" --port "$WEB_PORT" \
        --sessions "$SESSIONS" --checks "$CHECKS" --first "$NEXT" >>"$out"
    NEXT=$((NEXT + SESSIONS * CHECKS))
    printf '%s\t%s\n' "$name" "$out" >>"$W/scenarios.txt"
    eval "$teardown"
    echo "$name: $(grep -cP '\tanswered\t' "$out") of $(grep -c . "$out") answered" >&2
}

full_tmpfs() { # folder: a 48 KB tmpfs over it (a few confirmations, then ENOSPC)
    mount -t tmpfs -o size=48k,mode=0700 tmpfs "$1" && MOUNTS+=("$1")
}
read_only() { # folder: a read-only view of itself
    mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && MOUNTS+=("$1")
}
C="$W/home/eWUS_Potwierdzenia"
F="$W/home/eWUS_PotwierdzeniaFTP"
for round in $(seq "$ROUNDS"); do
    scenario "no faults" : :
    scenario "eWUŚ latency 300 ms" 'start_sim "$W/ca" --latency-ms=300' 'start_sim "$W/ca"'
    scenario "eWUŚ 500 on every 3rd request" 'start_sim "$W/ca" --http-status=500 --fault-every=3' 'start_sim "$W/ca"'
    scenario "eWUŚ truncated body, every 3rd" 'start_sim "$W/ca" --truncate --fault-every=3' 'start_sim "$W/ca"'
    scenario "eWUŚ dropped connection, every 3rd" 'start_sim "$W/ca" --close --fault-every=3' 'start_sim "$W/ca"'
    scenario "eWUŚ session expires after 3" 'start_sim "$W/ca" --expire-after=3' 'start_sim "$W/ca"'
    scenario "eWUŚ HTML error page, every 2nd" 'start_sim "$W/ca" --http-status=503 --content-type=text/html --fault-every=2' 'start_sim "$W/ca"'
    scenario "eWUŚ untrusted certificate" 'start_sim "$W/wrong"' 'start_sim "$W/ca"'
    scenario "eWUŚ gone" 'kill $SIM_PID; wait $SIM_PID 2>/dev/null || true' 'SIM_PID=""; start_sim "$W/ca"'
    scenario "FTP drops after 2 files" 'start_ftp "$W/ca" --drop-after-files=2' 'start_ftp "$W/ca"'
    scenario "FTP slow (0.5 s per file)" 'start_ftp "$W/ca" --store-delay=0.5' 'start_ftp "$W/ca"'
    scenario "FTP untrusted certificate" 'start_ftp "$W/wrong"' 'start_ftp "$W/ca"'
    scenario "FTP gone" stop_ftp 'start_ftp "$W/ca"'
    if [ $can_mount -eq 1 ]; then
        scenario "confirmation folder full (48 KB)" 'full_tmpfs "$C"' 'unmount_keep "$C"'
        scenario "waiting folder full (48 KB)" 'full_tmpfs "$F"' 'unmount_keep "$F"'
        scenario "confirmation folder read-only" 'read_only "$C"' 'unmount_keep "$C"'
        scenario "waiting folder read-only" 'read_only "$F"' 'unmount_keep "$F"'
    fi
done

# No faults any more: SIGTERM makes the program upload what waits before it ends.
start_sim "$W/ca"
start_ftp "$W/ca"
kill -TERM "$PROGRAM_PID"
rc=0
wait "$PROGRAM_PID" || rc=$?

# ---- the books, per scenario ----
(cd "$W/ftp" && find . -type f -exec sha256sum {} + | cut -d' ' -f1 | sort -u) >"$W/ftp.sums"
on_server() { grep -qx "$(sha256sum "$1" | cut -d' ' -f1)" "$W/ftp.sums"; }
printf '%-34s %6s %8s %7s %9s %8s %11s %12s\n' scenario checks answered errors confirm uploaded no-confirm not-uploaded \
    >"$W/books.txt"
T_CHECKS=0 T_ANSWERED=0 T_FILES=0 T_UPLOADED=0 T_NOFILE=0 T_LOST=0
while IFS=$'\t' read -r name out; do
    checks=0 answered=0 files=0 uploaded=0 nofile=0 lost=0
    while IFS=$'\t' read -r pesel state _; do
        checks=$((checks + 1))
        [ "$state" = answered ] && answered=$((answered + 1))
        found=0
        for f in "$C"/*_"$pesel".xml; do
            [ -e "$f" ] || continue
            found=1
            files=$((files + 1))
            if on_server "$f"; then
                uploaded=$((uploaded + 1))
            elif [ ! -f "$F/$(basename "$f")" ]; then
                lost=$((lost + 1))
                echo "$name: $(basename "$f") neither uploaded nor waiting" >>"$W/lost.txt"
            fi
        done
        if [ "$state" = answered ] && [ $found -eq 0 ]; then
            # Its waiting copy may still have reached the server.
            if find "$W/ftp" -name "*_$pesel.xml" -o -name "*_${pesel}_[1-9].xml" | grep -q .; then :; else
                nofile=$((nofile + 1))
                echo "$name: $pesel answered, no confirmation anywhere" >>"$W/lost.txt"
            fi
        fi
    done <"$out"
    printf '%-34s %6d %8d %7d %9d %8d %11d %12d\n' "$name" $checks $answered $((checks - answered)) $files $uploaded \
        $nofile $lost >>"$W/books.txt"
    T_CHECKS=$((T_CHECKS + checks)) T_ANSWERED=$((T_ANSWERED + answered)) T_FILES=$((T_FILES + files))
    T_UPLOADED=$((T_UPLOADED + uploaded)) T_NOFILE=$((T_NOFILE + nofile)) T_LOST=$((T_LOST + lost))
done <"$W/scenarios.txt"
printf '%-34s %6d %8d %7d %9d %8d %11d %12d\n' total $T_CHECKS $T_ANSWERED $((T_CHECKS - T_ANSWERED)) $T_FILES \
    $T_UPLOADED $T_NOFILE $T_LOST >>"$W/books.txt"
cat "$W/books.txt"
[ $can_mount -eq 1 ] || echo "disk scenarios skipped: mount is not allowed here"
echo "still waiting after the end: $(find "$F" -maxdepth 1 -name '*.xml' | wc -l); program exit after SIGTERM: $rc"
echo "(answered: the service's answer was shown; no-confirm: answered, but no confirmation in the folder nor on the"
echo " server; not-uploaded: a confirmation neither on the server nor waiting; details in $W/lost.txt)"
[ "$rc" -eq 0 ] && [ $T_NOFILE -eq 0 ] && [ $T_LOST -eq 0 ]
