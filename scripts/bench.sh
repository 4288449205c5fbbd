#!/usr/bin/env bash
# Builds the release preset and prints the figures in one table, each beside
# its reference and its goal:
#   - one card issue on the reader emulator paced at 115200 baud, against the
#     floor of its frames on the line plus the card's RF times (card_bench);
#   - the cost of probing a missing and a silent port (reader_bench);
#   - the search for a reader on COM7 behind a missing and five silent
#     ports, against libnfc's pn532_uart opened on each port in turn
#     (search_bench);
#   - cards issued per minute at each serial rate of a PN532 (baud_bench);
#   - start-up to the main window's first paint with the key file loaded,
#     and its peak RSS, against a bare Qt Widgets window (startup_probe,
#     bare_qt_probe): whole processes, exec to exit, the median of the runs.
#
# Usage: scripts/bench.sh        (SEARCH_RUNS, CARD_RUNS, STARTUP_RUNS override the counts)
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

search_runs=${SEARCH_RUNS:-3}
card_runs=${CARD_RUNS:-20}
startup_runs=${STARTUP_RUNS:-21}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Shows what a step that failed printed and stops.
fail() {
    local name=$1
    shift
    echo "bench.sh: $name failed:" >&2
    tail -n 40 "$@" >&2
    exit 1
}

cmake --preset release >"$work/build.log" 2>&1 || fail "configure" "$work/build.log"
cmake --build --preset release >>"$work/build.log" 2>&1 || fail "build" "$work/build.log"
bin=build/release/bin
for program in card_bench reader_bench search_bench startup_probe bare_qt_probe mkkeyfile; do
    [ -x "$bin/$program" ] || { echo "bench.sh: $bin/$program was not built" >&2; exit 1; }
done

rows=$work/rows # figure|ours|reference|ratio|goal|met
: >"$rows"
row() { printf '%s|%s|%s|%s|%s|%s\n' "$@" >>"$rows"; }

# Card issue: one row per case of card_bench, median beside the floor.
echo "card issue ($card_runs runs a case) ..." >&2
"$bin/card_bench" "$card_runs" >"$work/card.out" 2>"$work/card.err" || fail "card_bench" "$work/card.out" "$work/card.err"
awk -F'\n' '/x floor/ {
    name = substr($0, 1, 28); sub(/ +$/, "", name)
    n = split(substr($0, 29), f, " ")
    ours = f[1]; floor_ms = f[8]; ratio = ours / floor_ms
    printf "card issue, %s|%.2f ms|floor %.2f ms|%.2fx|<= 1.2x|%s\n", name, ours, floor_ms, ratio, ratio <= 1.2 ? "yes" : "no"
}' "$work/card.out" >>"$rows"

# Port probes: the mean cost of rf_init on a missing device and a silent line.
echo "port probes ..." >&2
"$bin/reader_bench" >"$work/reader.out" 2>"$work/reader.err" || fail "reader_bench" "$work/reader.out" "$work/reader.err"
awk '/^rf_init, missing device/ { sub(/^[^)]*\) +/, ""); split($0, f, " ")
        printf "probe, missing device|%.3f ms|-|-|< 1 ms|%s\n", f[2], f[2] < 1 ? "yes" : "no" }
     /^rf_init, silent reader/ { sub(/^rf_init, silent reader +/, ""); split($0, f, " ")
        printf "probe, silent port|%.1f ms|-|-|<= 100 ms|%s\n", f[2], f[2] <= 100 ? "yes" : "no" }' \
    "$work/reader.out" >>"$rows"

# Search: medians of the worker's and libnfc's time to the reader on COM7.
echo "search ($search_runs runs; libnfc takes about 7 s a run) ..." >&2
LIBNFC_LOG_LEVEL=0 "$bin/search_bench" "$search_runs" >"$work/search.out" 2>"$work/search.err" \
    || fail "search_bench" "$work/search.out" "$work/search.err"
sed -n 's/^median: worker \([0-9.]*\) ms, libnfc \([0-9.]*\) ms.*/\1 \2/p' "$work/search.out" | awk '{
    ratio = $1 / $2
    printf "search, reader on COM7|%.1f ms|libnfc %.1f ms|%.3fx|<= 0.15x|%s\n", $1, $2, ratio, ratio <= 0.15 ? "yes" : "no"
}' >>"$rows"

# Cards a minute at each serial rate: no goal, the rate's own figure.
echo "cards per minute at each rate ..." >&2
[ -x "$bin/baud_bench" ] || { echo "bench.sh: $bin/baud_bench was not built" >&2; exit 1; }
"$bin/baud_bench" >"$work/baud.out" 2>"$work/baud.err" || fail "baud_bench" "$work/baud.out" "$work/baud.err"
awk '/^[0-9]+ / { printf "cards a minute at %d baud|%d|-|-|-|-\n", $1, $3 }' "$work/baud.out" >>"$rows"

# Start-up: a program directory as an installation has it, with its own DES
# key, a customer key file made with it and the settings file, so that the
# main window loads the key file when it is shown.
program=$work/program
mkdir -p "$program"
(umask 077; od -An -tx1 -N8 /dev/urandom | tr -d ' \n' | tr 'a-f' 'A-F' >"$program/deskey.hex")
printf '1A2B3C\n' | "$bin/mkkeyfile" --sector 3 --bytes 5AC3 --deskey "$program/deskey.hex" \
    --output "$program/key.dtu" >/dev/null
printf '[communication]\r\nReaderType=1\r\nCardtype=M1\r\nCommPort=2\r\nbaund=115200\r\n[SysConfig]\r\nBEEPOK=10\r\nBEEPERR=30\r\n' \
    >"$program/KelvoConfig.ini"

export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work
# One whole process from exec to its exit at the first paint: appends the
# wall time in ms and the peak RSS in kB to the file $1. The clock is the
# shell's own, so that no process is started between the two readings but
# the one measured (and timeout, which bounds it).
run_probe() {
    local out=$1 start end rss
    shift
    start=$EPOCHREALTIME
    timeout 20 "$@" >"$work/probe.out" 2>>"$work/startup.err" || fail "$1" "$work/startup.err"
    end=$EPOCHREALTIME
    rss=$(sed -n 's/^peak_rss_kb //p' "$work/probe.out")
    [ -n "$rss" ] || fail "$1 (no peak_rss_kb)" "$work/startup.err"
    if grep -q '^key_file_loaded 0' "$work/probe.out"; then
        echo "bench.sh: $1 started without loading the key file" >&2
        exit 1
    fi
    awk -v s="$start" -v e="$end" -v r="$rss" 'BEGIN { printf "%.2f %d\n", (e - s) * 1000, r }' >>"$out"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "start-up ($startup_runs runs each, interleaved) ..." >&2
: >"$work/ours"
: >"$work/bare"
# One run of each first, not counted, so that both start from a warm page cache.
run_probe "$work/warm" "$bin/startup_probe" "$program"
run_probe "$work/warm" "$bin/bare_qt_probe"
for _ in $(seq "$startup_runs"); do
    run_probe "$work/ours" "$bin/startup_probe" "$program"
    run_probe "$work/bare" "$bin/bare_qt_probe"
done
# What timeout and exec cost by themselves, inside each of the times above.
: >"$work/empty"
for _ in $(seq "$startup_runs"); do
    start=$EPOCHREALTIME
    timeout 20 /bin/true
    end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", (e - s) * 1000 }' >>"$work/empty"
done
empty_ms=$(median <"$work/empty")
ours_ms=$(cut -d' ' -f1 "$work/ours" | median)
bare_ms=$(cut -d' ' -f1 "$work/bare" | median)
ours_kb=$(cut -d' ' -f2 "$work/ours" | median)
bare_kb=$(cut -d' ' -f2 "$work/bare" | median)
awk -v o="$ours_ms" -v b="$bare_ms" 'BEGIN { r = o / b
    printf "start-up to main window shown|%.1f ms|bare Qt %.1f ms|%.2fx|<= 1.2x|%s\n", o, b, r, r <= 1.2 ? "yes" : "no" }' >>"$rows"
awk -v o="$ours_kb" -v b="$bare_kb" 'BEGIN { r = o / b
    printf "peak RSS at main window shown|%.1f MB|bare Qt %.1f MB|%.2fx|<= 1.2x|%s\n", o / 1024, b / 1024, r, r <= 1.2 ? "yes" : "no" }' >>"$rows"

echo
echo "Figures, $(date -u +%Y-%m-%d), $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "card: median of $card_runs issues a case; search: median of $search_runs runs;"
echo "start-up: median of $startup_runs whole runs each, offscreen, exec to exit at first paint (of which ${empty_ms} ms is timeout and exec of /bin/true)"
echo
awk -F'|' 'BEGIN { printf "%-40s %12s %22s %8s %10s %5s\n", "figure", "ours", "reference", "ratio", "goal", "met?" }
    { printf "%-40s %12s %22s %8s %10s %5s\n", $1, $2, $3, $4, $5, $6 }' "$rows"
