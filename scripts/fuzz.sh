#!/usr/bin/env bash
# Fuzzing campaign: builds the libFuzzer targets (preset fuzz, clang), seeds each corpus from the
# repository's fixtures and runs every target for SECONDS, two at a time, under nice -n 19.
# Prints one line per target (executions, corpus size, findings) and exits 1 when anything was
# found; the findings (crash-*, leak-*, timeout-*, oom-*) stay in build/fuzz-campaign/TARGET/.
#   scripts/fuzz.sh [SECONDS [TARGET...]]     default: 720 s for each of the five targets
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"
SECS=${1:-720}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(fuzz_xml_reader fuzz_replies fuzz_konfig fuzz_finalexedata fuzz_web)

ensure_deps
build default >/dev/null # pelmora-tool makes the configuration seeds
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${TARGETS[@]}" >/dev/null
TOOL="$ROOT/build/default/src/app/pelmora-tool"
F="$ROOT/build/fuzz"
C="$ROOT/build/fuzz-campaign"
# The configuration target encrypts with this key; it is not the program's.
export PELMORA_CONFIG_KEY=fuzz-klucz

seed() { # target: fills $C/target/seeds
    local t=$1 d="$C/$1/seeds" f i
    rm -rf "$d"
    mkdir -p "$d"
    case "$t" in
    fuzz_xml_reader) cp tests/xml/corpus/* "$d"/ ;;
    fuzz_replies)
        # The first byte picks the exchange (login, check v2, check v5, password change), the
        # status and the media type; every fixture goes with every exchange.
        for f in tests/ewus/data/*.xml; do
            for i in 0 1 2 3 4 5 6 7; do
                { printf "\\x0$i"; cat "$f"; } >"$d/$(basename "$f" .xml)-$i"
            done
        done
        ;;
    fuzz_konfig)
        local home
        home=$(mktemp -d)
        PELMORA_HOME=$home "$TOOL" config set "SW_Nazwa=Przychodnia <Zdrowie> & Syn" Login=DEMO1 Oddzial=7 \
            SW_ID=123456789 UploadDest=FTP ftp_Host=127.0.0.1 ftp_Port=2121 ftp_User=u ftp_SSL=T srv_Aktywny=T \
            srv_Port=8080 CWU_Wersja=5 Lekarz=T http_Adres=https://example.invalid/odbior >/dev/null
        printf 'Pass=haslo-ąę\nftp_Pass=f\nsrv_Haslo=w\nMFA_Sekret=JBSWY3DPEHPK3PXP\nHasloCfg=c\n' |
            PELMORA_HOME=$home "$TOOL" config set --stdin >/dev/null
        { printf '\x00'; cat "$home/pelmora.cfl"; } >"$d/encrypted"
        "$TOOL" cipher decrypt --key "$PELMORA_CONFIG_KEY" "$home/pelmora.cfl" "$home/plain.xml" >/dev/null
        { printf '\x01'; cat "$home/plain.xml"; } >"$d/plain"
        rm -rf "$home"
        ;;
    fuzz_finalexedata)
        PELMORA_FUZZ_WRITE_SEED="$d/job.xml" "$F/fuzz_finalexedata" >/dev/null 2>&1
        # The same job in the other encoding the reader takes.
        iconv -f UTF-16 -t WINDOWS-1250 "$d/job.xml" | sed 's/"UTF-16"/"windows-1250"/' >"$d/job-1250.xml"
        ;;
    fuzz_web)
        local h='Host: 127.0.0.1:8888\r\nOrigin: http://127.0.0.1:8888\r\n'
        for i in 0 1; do
            printf "\\x0${i}GET / HTTP/1.1\r\nHost: x\r\nCookie: PELMORA_SID=0123456789abcdef0123456789abcdef\r\n\r\n" >"$d/get-$i"
            printf "\\x0${i}GET /app.js HTTP/1.1\r\nHost: x\r\n\r\nGET /app.css HTTP/1.1\r\nHost: x\r\n\r\n" >"$d/assets-$i"
            printf "\\x0${i}POST /zaloguj HTTP/1.1\r\n${h}Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\nhaslo=x" >"$d/login-form-$i"
            printf "\\x0${i}POST /api/zaloguj HTTP/1.1\r\n${h}Content-Type: application/json\r\nContent-Length: 13\r\n\r\n{\"haslo\":\"x\"}" >"$d/login-json-$i"
            printf "\\x0${i}POST /sprawdz HTTP/1.1\r\n${h}Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 17\r\n\r\npesel=79060804378" >"$d/check-form-$i"
            printf "\\x0${i}POST /api/sprawdz HTTP/1.1\r\n${h}Content-Type: application/json\r\nContent-Length: 23\r\n\r\n{\"pesel\":\"79060804378\"}" >"$d/check-json-$i"
            printf "\\x0${i}POST /api/sprawdz HTTP/1.1\r\n${h}Transfer-Encoding: chunked\r\n\r\n5\r\n{\"pes\r\n0\r\n\r\n" >"$d/chunked-$i"
        done
        ;;
    esac
}

run() { # target
    local t=$1 d="$C/$1"
    mkdir -p "$d/corpus"
    # -rss_limit_mb: the web target runs a server with its threads inside the process.
    nice -n 19 "$F/$t" -max_total_time="$SECS" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$d/" "$d/corpus" "$d/seeds" >"$d/log" 2>&1 || true
}

for t in "${TARGETS[@]}"; do seed "$t"; done
rm -f "$C"/*/crash-* "$C"/*/leak-* "$C"/*/timeout-* "$C"/*/oom-*
i=0
while [ $i -lt ${#TARGETS[@]} ]; do
    run "${TARGETS[$i]}" &
    a=$!
    b=""
    if [ $((i + 1)) -lt ${#TARGETS[@]} ]; then
        run "${TARGETS[$((i + 1))]}" &
        b=$!
    fi
    wait $a
    [ -z "$b" ] || wait "$b"
    i=$((i + 2))
done

found=0
printf '%-18s %8s %12s %8s %8s\n' target seconds executions corpus findings
for t in "${TARGETS[@]}"; do
    d="$C/$t"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$d/log" | tail -1)
    n=$(find "$d" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    found=$((found + n))
    printf '%-18s %8s %12s %8s %8s\n' "$t" "$SECS" "${execs:-?}" "$(find "$d/corpus" -type f | wc -l)" "$n"
done
[ "$found" -eq 0 ]
