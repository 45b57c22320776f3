#!/usr/bin/env bash
# Start-up benchmark of the desktop program: from launch until its window is mapped and active
# (the keyboard focus is then in the PESEL field), under Xvfb with openbox, median of N runs
# (default 20), measured in the same session beside a minimal Qt Widgets program that shows one
# empty window. Also the resident memory of each after a second of idling. Goal: ≤ 1.5× the bare
# window. Then the CPU time the idle program uses over 10 s (title fade over, nothing running),
# from /proc/<pid>/stat; goal: none measurable. Usage: bench/startup.sh [RUNS]
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
cd "$ROOT"
RUNS=${1:-20}
ensure_deps
build default >/dev/null
out="$ROOT/build/bench-startup"
mkdir -p "$out"
cc -O2 -Wall -o "$out/startup_probe" bench/startup_probe.c $(pkg-config --cflags --libs xcb)
# shellcheck disable=SC2046
c++ -O2 -g -std=c++20 -fPIC -o "$out/startup_bare" bench/startup_bare.cpp $(pkg-config --cflags --libs Qt6Widgets)

start_virtual_display
sleep 0.5

# The program starts on a scratch program folder with no configuration (the defaults).
home="$out/home"
rm -rf "$home"
mkdir -p "$home"
export QT_QPA_PLATFORM=xcb PELMORA_HOME="$home" LC_ALL=C.UTF-8
program="$ROOT/build/default/src/app/pelmora"

# One warm-up run of each, so both start from a warm file cache.
"$out/startup_probe" "$program" >/dev/null 2>&1 || true
"$out/startup_probe" "$out/startup_bare" >/dev/null 2>&1 || true

: >"$out/pelmora.txt"
: >"$out/bare.txt"
for _ in $(seq "$RUNS"); do
    "$out/startup_probe" "$program" 2>/dev/null >>"$out/pelmora.txt"
    "$out/startup_probe" "$out/startup_bare" 2>/dev/null >>"$out/bare.txt"
done

median() { sort -n | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
p_ms=$(cut -d' ' -f1 "$out/pelmora.txt" | median)
b_ms=$(cut -d' ' -f1 "$out/bare.txt" | median)
p_rss=$(cut -d' ' -f2 "$out/pelmora.txt" | median)
b_rss=$(cut -d' ' -f2 "$out/bare.txt" | median)
p_cpu=$(cut -d' ' -f3 "$out/pelmora.txt" | median)
b_cpu=$(cut -d' ' -f3 "$out/bare.txt" | median)
p_main=$(cut -d' ' -f4 "$out/pelmora.txt" | median)
b_main=$(cut -d' ' -f4 "$out/bare.txt" | median)
echo "runs: $RUNS each (pelmora $(wc -l <"$out/pelmora.txt") measured, bare window $(wc -l <"$out/bare.txt"))"
printf 'start-up to window active (median): pelmora %.1f ms, bare Qt window %.1f ms, ratio %.2f (goal <= 1.5)\n' \
    "$p_ms" "$b_ms" "$(echo "$p_ms / $b_ms" | bc -l)"
printf 'resident memory when idle (median): pelmora %d KiB, bare Qt window %d KiB, ratio %.2f\n' \
    "$p_rss" "$b_rss" "$(echo "$p_rss / $b_rss" | bc -l)"
printf 'CPU time of the start (median): pelmora %.1f ms, bare Qt window %.1f ms, ratio %.2f\n' \
    "$p_cpu" "$b_cpu" "$(echo "$p_cpu / $b_cpu" | bc -l)"
# The main thread's CPU time until the window is active: the start-up's own work, which other
# load on the machine does not stretch (the wall-clock ratio above is what the goal is about).
printf 'main-thread CPU time until the window is active (median): pelmora %.1f ms, bare Qt window %.1f ms, ratio %.2f\n' \
    "$p_main" "$b_main" "$(echo "$p_main / $b_main" | bc -l)"

# Idle CPU: once the window is up and the title's fade is over, the timers and threads must not
# keep a CPU busy. utime + stime (fields 14 and 15 of /proc/<pid>/stat) over 10 s.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
"$program" >/dev/null 2>&1 &
idle_pid=$!
sleep 5
if kill -0 "$idle_pid" 2>/dev/null; then
    t0=$(cpu_ticks "$idle_pid")
    sleep 10
    t1=$(cpu_ticks "$idle_pid")
    hz=$(getconf CLK_TCK)
    printf 'CPU time of the idle program over 10 s: %.0f ms (%d ticks of 1/%d s; goal: 0)\n' \
        "$(echo "($t1 - $t0) * 1000 / $hz" | bc -l)" "$((t1 - t0))" "$hz"
    kill "$idle_pid"
    wait "$idle_pid" 2>/dev/null || true
else
    echo "idle CPU: the program did not stay up" >&2
fi
