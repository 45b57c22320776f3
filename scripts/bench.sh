#!/usr/bin/env bash
# Runs every benchmark of the project (release build, preset bench) and prints one table:
# benchmark, our figure, the peer's figure measured in the same run, and their ratio.
# Usage: scripts/bench.sh [--quick]   (--quick: shorter runs and fewer repetitions, ~2 minutes)
# Raw results stay in build/bench-results/. See bench/README.md.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"
quick=0
case "${1:-}" in
--quick) quick=1 ;;
"") ;;
*)
    echo "usage: scripts/bench.sh [--quick]" >&2
    exit 2
    ;;
esac

ensure_deps
build bench >/dev/null
out="$ROOT/build/bench-results"
rm -rf "$out"
mkdir -p "$out"
bin="$ROOT/build/bench/bench"

if [ $quick -eq 1 ]; then
    gbench=(--benchmark_min_time=0.05)
    web=(--sessions 10 --checks 5 --latency-ms 0 --latency-ms 20)
    startup_runs=5
else
    gbench=(--benchmark_min_time=0.5 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
    web=()
    startup_runs=20
fi

for b in xml_bench cipher_bench bench_background ewus_bench; do
    echo "running $b..." >&2
    "$bin/$b" "${gbench[@]}" --benchmark_out="$out/$b.json" --benchmark_out_format=json >"$out/$b.txt" 2>&1 ||
        { cat "$out/$b.txt" >&2; echo "$b failed" >&2; exit 1; }
done
echo "running xml_bench --memory..." >&2
"$bin/xml_bench" --memory >"$out/xml_memory.txt"
echo "running web_load ${web[*]}..." >&2
"$bin/web_load" "${web[@]}" >"$out/web_load.txt" 2>&1 || { cat "$out/web_load.txt" >&2; echo "web_load failed" >&2; exit 1; }
echo "running bench/startup.sh $startup_runs..." >&2
"$ROOT/bench/startup.sh" "$startup_runs" >"$out/startup.txt" 2>&1 || { cat "$out/startup.txt" >&2; echo "startup.sh failed" >&2; exit 1; }

python3 - "$out" <<'EOF'
import json, os, re, sys

out = sys.argv[1]
rows = []  # (benchmark, unit, ours, peer)

def bench_results(name):
    with open(os.path.join(out, name + ".json")) as f:
        data = json.load(f)
    results = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            continue
        # With repetitions only the mean counts; single runs have run_type "iteration".
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "mean":
            continue
        key = re.sub(r"/(real_time|manual_time)", "", b.get("run_name", b["name"]))
        key = re.sub(r"_mean$", "", key)
        results[key] = b
    return results

SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

def seconds(b):
    return b["real_time"] * SCALE[b["time_unit"]]

def per_item(b):
    return 1.0 / b["items_per_second"]

def add(name, unit, ours, peer=None):
    rows.append((name, unit, ours, peer))

xml = bench_results("xml_bench")
for i in range(4):
    o, p = xml.get(f"ourParse/{i}"), xml.get(f"pugiParse/{i}")
    if o:
        label = o.get("label", str(i))
        add(f"XML parse: {label}", "ms", seconds(o) * 1e3, seconds(p) * 1e3 if p else None)
for i in range(4):
    o = xml.get(f"ourParseAndWrite/{i}")
    if o:
        add(f"XML parse + write: {o.get('label', str(i))}", "ms", seconds(o) * 1e3)

with open(os.path.join(out, "xml_memory.txt")) as f:
    for line in f.read().splitlines()[1:]:
        m = re.match(r"(.+?)\s+(\d+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)$", line)
        if m:
            add(f"XML tree memory, peak: {m[1]}", "B/input B", float(m[3]), float(m[5]))
            add(f"XML tree memory, held: {m[1]}", "B/input B", float(m[4]), float(m[6]))

ew = bench_results("ewus_bench")
if "BM_Sprawdz" in ew:
    curl = ew.get("BM_CurlTool")
    add("eWUŚ check, warm session (vs curl tool)", "ms/check", per_item(ew["BM_Sprawdz"]) * 1e3,
        per_item(curl) * 1e3 if curl else None)

bg = bench_results("bench_background")
if "BM_WykonajWaitFor" in bg:
    direct = bg.get("BM_DirectCall")
    add("Wykonaj_WaitFor (vs direct call)", "µs/call", seconds(bg["BM_WykonajWaitFor"]) * 1e6,
        seconds(direct) * 1e6 if direct else None)
if "BM_QueueEmptyJobs/100" in bg:
    add("work queue, empty jobs", "µs/job", per_item(bg["BM_QueueEmptyJobs/100"]) * 1e6)
if "BM_IdleQueueCreateDestroy" in bg:
    add("idle queue create + destroy", "µs", seconds(bg["BM_IdleQueueCreateDestroy"]) * 1e6)

ci = bench_results("cipher_bench")
if "BM_SetKey" in ci:
    add("cipher key schedule", "ms", seconds(ci["BM_SetKey"]) * 1e3)
for size, label in ((65536, "64 KB"), (1048576, "1 MB")):
    b = ci.get(f"BM_CFBEncrypt/{size}")
    if b:
        add(f"cipher stream mode, {label}", "MB/s", b["bytes_per_second"] / 1e6)
if "BM_CzytajZPliku" in ci:
    add("read a configuration file", "ms", seconds(ci["BM_CzytajZPliku"]) * 1e3)

with open(os.path.join(out, "web_load.txt")) as f:
    web = {}
    tool = {}
    for line in f:
        m = re.match(r"web (\d+x\d+), (\d+) ms\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+(\d+)", line)
        if m:
            web[m[2]] = (m[1], float(m[3]), float(m[4]), float(m[5]), int(m[6]))
        m = re.match(r"pelmora-tool check, (\d+) ms\s+([\d.]+)", line)
        if m:
            tool[m[1]] = float(m[2])
    for latency, (shape, rate, median, p99, errors) in web.items():
        add(f"web checks {shape}, service {latency} ms (vs pelmora-tool check --file)", "checks/s", rate,
            tool.get(latency))
        add(f"web check latency {shape}, service {latency} ms: median", "ms", median)
        add(f"web check latency {shape}, service {latency} ms: 99th percentile", "ms", p99)
        if errors:
            add(f"web checks {shape}, service {latency} ms: ERRORS", "count", errors)

with open(os.path.join(out, "startup.txt")) as f:
    text = f.read()
for label, unit, pattern in (
        ("start-up to active window (vs bare Qt window)", "ms", r"start-up to window active.*?pelmora ([\d.]+) ms, bare Qt window ([\d.]+)"),
        ("resident memory when idle (vs bare Qt window)", "KiB", r"resident memory.*?pelmora (\d+) KiB, bare Qt window (\d+)"),
        ("CPU time of the start (vs bare Qt window)", "ms", r"CPU time of the start.*?pelmora ([\d.]+) ms, bare Qt window ([\d.]+)"),
        ("main-thread CPU until the window is active (vs bare Qt window)", "ms", r"main-thread CPU time.*?pelmora ([\d.]+) ms, bare Qt window ([\d.]+)")):
    m = re.search(pattern, text)
    if m:
        add(label, unit, float(m[1]), float(m[2]))
m = re.search(r"idle program over 10 s: (\d+) ms", text)
if m:
    add("CPU time of the idle program over 10 s", "ms", float(m[1]))

def fmt(v):
    if v is None:
        return "-"
    if v == 0:
        return "0"
    if abs(v) >= 100:
        return f"{v:.0f}"
    if abs(v) >= 1:
        return f"{v:.2f}"
    return f"{v:.3g}"

header = ("benchmark", "unit", "ours", "peer", "ours/peer")
table = [header] + [(n, u, fmt(o), fmt(p), f"{o / p:.2f}" if p else "-") for n, u, o, p in rows]
widths = [max(len(r[i]) for r in table) for i in range(len(header))]
for k, r in enumerate(table):
    print("  ".join(c.ljust(widths[i]) if i < 2 else c.rjust(widths[i]) for i, c in enumerate(r)))
    if k == 0:
        print("  ".join("-" * w for w in widths))
EOF
