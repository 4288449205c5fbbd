#!/usr/bin/env bash
# Builds the release preset and prints the figures in one table, each beside
# its reference and its goal:
#   - one card issue on the reader emulator paced at 115200 baud, against the
#     floor derived from the frames the emulator logged for that issue: the
#     bytes that count at the line's byte time plus the card's times
#     (card_bench), with its exchanges and bytes beside it;
#   - the cost of probing a missing and a silent port, of opening a silent
#     one (every rate of the chip tried), and of probing the
#     virtual PC/SC reader (open, status, close) beside the silent port
#     (reader_bench; skipped, with the reason, where pcscd cannot run);
#   - the search for a reader on COM7 behind a missing and five silent
#     ports, against libnfc's pn532_uart opened on each port in turn
#     (search_bench);
#   - cards issued per minute at each serial rate of a PN532 (baud_bench);
#   - start-up to the main window's first paint with the key file loaded,
#     and its peak RSS, against the same window built in plain Qt Widgets
#     (same_window_probe), the same asking for its font by the design name
#     (--design-font) and a bare Qt Widgets window (bare_qt_probe): whole
#     processes, exec to exit, the median of the runs; and the instructions
#     of each start, counted with callgrind;
#   - the journal's cost per card, embedded and on PostgreSQL over loopback,
#     and cards a minute with each against none (journal_bench), on the disk
#     as it is and on one whose flush takes about 2.5 ms (each fsync and
#     fdatasync slowed by bench/journal/slow_fsync.c, SLOW_FSYNC_US=2000),
#     each beside the disk's fdatasync time;
#   - the journal's window on 1,000,000 rows, embedded and on PostgreSQL:
#     the time to its first page, whole and filtered, with the time to the
#     count of all rows beside it (journal_view_bench);
#   - continuous issuing of 200 cards through its panel, the card lifted
#     once written and the next laid 300 ms later, against the floor of a
#     card plus the interval, and the keys it took (continuous_bench).
#
# Usage: scripts/bench.sh        (SEARCH_RUNS, CARD_RUNS, STARTUP_RUNS, JOURNAL_CARDS,
#                                 JOURNAL_ISSUES, JOURNAL_VIEW_ROWS,
#                                 CONTINUOUS_CARDS, CONTINUOUS_INTERVAL_MS override the counts)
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
for program in card_bench reader_bench search_bench startup_probe bare_qt_probe same_window_probe mkkeyfile; do
    [ -x "$bin/$program" ] || { echo "bench.sh: $bin/$program was not built" >&2; exit 1; }
done

rows=$work/rows # figure|ours|reference|ratio|goal|met
: >"$rows"
row() { printf '%s|%s|%s|%s|%s|%s\n' "$@" >>"$rows"; }

# Card issue: one row per case of card_bench, its median beside the floor
# of the frames it exchanged (the fixed-width name, then the figures).
echo "card issue ($card_runs runs a case) ..." >&2
"$bin/card_bench" "$card_runs" >"$work/card.out" 2>"$work/card.err" || fail "card_bench" "$work/card.out" "$work/card.err"
awk 'NR > 2 {
    name = substr($0, 1, 28); sub(/ +$/, "", name)
    split(substr($0, 29), f, " ")
    ours = f[1]; floor_ms = f[3]; ratio = f[4]
    printf "card issue, %s|%.2f ms|floor %.2f ms, %d exch., %d B|%.3fx|<= 1.03x|%s\n", name, ours, floor_ms, f[5], f[7], ratio, ratio <= 1.03 ? "yes" : "no"
}' "$work/card.out" >>"$rows"

# Port probes: the mean cost of rf_init on a missing device, of rf_probe (the
# search's open) on a silent line, and of rf_init there, which tries each of
# the chip's rates.
echo "port probes ..." >&2
"$bin/reader_bench" >"$work/reader.out" 2>"$work/reader.err" || fail "reader_bench" "$work/reader.out" "$work/reader.err"
# The PC/SC probe (open, status, close on the virtual reader), median with
# the worst run, beside the silent serial port's mean; where pcscd cannot
# run, a skipped row and the reason below the table.
: >"$work/pcsc.skipped"
awk -v skipped="$work/pcsc.skipped" '/^rf_init, missing device/ { sub(/^[^)]*\) +/, ""); split($0, f, " ")
        printf "probe, missing device|%.3f ms|-|-|< 1 ms|%s\n", f[3], f[3] < 1 ? "yes" : "no" }
     /^rf_probe, silent reader/ { sub(/^rf_probe, silent reader +/, ""); split($0, f, " "); silent = f[3]
        printf "probe, silent port|%.1f ms|-|-|<= 70 ms|%s\n", f[3], f[3] <= 70 ? "yes" : "no" }
     /^rf_init, silent reader/ { sub(/^rf_init, silent reader +/, ""); split($0, f, " ")
        printf "open, silent port (every rate)|%.1f ms|probe %.1f ms|%.2fx|-|-\n", f[3], silent, f[3] / silent }
     /^rf_probe \+ rf_get_status \+ rf_exit, PC\/SC +skipped: / { sub(/^.* skipped: /, "")
        printf "probe, PC/SC reader|skipped|silent port %.1f ms|-|<= 0.25x|-\n", silent
        print "PC/SC probe skipped: " $0 > skipped }
     /^rf_probe \+ rf_get_status \+ rf_exit, PC\/SC +[0-9]/ { sub(/^.*, PC\/SC +/, ""); split($0, f, " "); r = f[2] / silent
        printf "probe, PC/SC reader, median|%.2f ms|silent port %.1f ms|%.3fx|<= 0.25x|%s\n", f[2], silent, r, r <= 0.25 ? "yes" : "no"
        printf "probe, PC/SC reader, mean of %d|%.2f ms|-|-|-|-\n", f[1], f[3]
        printf "probe, PC/SC reader, worst of %d|%.2f ms|silent port %.1f ms|%.3fx|-|-\n", f[1], f[4], silent, f[4] / silent }' \
    "$work/reader.out" >>"$rows"

# Search: medians of the worker's and libnfc's time to the reader on COM7.
echo "search ($search_runs runs; libnfc takes about 7 s a run) ..." >&2
LIBNFC_LOG_LEVEL=0 "$bin/search_bench" "$search_runs" >"$work/search.out" 2>"$work/search.err" \
    || fail "search_bench" "$work/search.out" "$work/search.err"
sed -n 's/^median: worker \([0-9.]*\) ms, libnfc \([0-9.]*\) ms.*/\1 \2/p' "$work/search.out" | awk '{
    ratio = $1 / $2
    printf "search, reader on COM7|%.1f ms|libnfc %.1f ms|%.3fx|<= 0.15x|%s\n", $1, $2, ratio, ratio <= 0.15 ? "yes" : "no"
}' >>"$rows"

# Journal: its cost per card on the embedded file and on PostgreSQL over
# loopback TCP, and cards a minute on the paced emulator with and without it;
# on the disk as it is, then on a slower one (slow_fsync).
echo "journal (${JOURNAL_CARDS:-200} cards a journal, ${JOURNAL_ISSUES:-30} card issues a case) ..." >&2
[ -x "$bin/journal_bench" ] || { echo "bench.sh: $bin/journal_bench was not built" >&2; exit 1; }
[ -f "$bin/slow_fsync.so" ] || { echo "bench.sh: $bin/slow_fsync.so was not built" >&2; exit 1; }
"$bin/journal_bench" "${JOURNAL_CARDS:-200}" "${JOURNAL_ISSUES:-30}" >"$work/journal.out" 2>"$work/journal.err" \
    || fail "journal_bench" "$work/journal.out" "$work/journal.err"
LD_PRELOAD="$PWD/$bin/slow_fsync.so" SLOW_FSYNC_US=2000 \
    "$bin/journal_bench" "${JOURNAL_CARDS:-200}" "${JOURNAL_ISSUES:-30}" >"$work/journal-slow.out" 2>"$work/journal-slow.err" \
    || fail "journal_bench on a slower disk" "$work/journal-slow.out" "$work/journal-slow.err"
for out in "$work/journal.out" "$work/journal-slow.out"; do
awk '/^disk fdatasync:/ { disk = sprintf("fdatasync %.2f ms", $4) }
     /^journal per card, embedded:/ { printf "journal per card, embedded, %s|%.3f ms|-|-|<= 3 ms|%s\n", disk, $6, $6 <= 3 ? "yes" : "no" }
     /^journal per card, postgresql:  median/ { printf "journal per card, PostgreSQL loopback, %s|%.3f ms|-|-|<= 10 ms|%s\n", disk, $6, $6 <= 10 ? "yes" : "no" }
     /^journal per card, postgresql:  skipped/ { print "journal per card, PostgreSQL loopback|skipped|-|-|<= 10 ms|no" }
     /^cards per minute, no journal:/ { base = $6 }
     /^cards per minute, (embedded|postgresql):/ { name = ($4 == "embedded:") ? "embedded" : "PostgreSQL"; r = $5 / base
        printf "cards per minute, %s journal, %s|%.0f|no journal %.0f|%.3fx|>= 0.98x|%s\n", name, disk, $5, base, r, (r >= 0.98 ? "yes" : "no") }' \
    "$out" >>"$rows"
done

# The journal's window on 1,000,000 rows: to the first page shown, whole and
# filtered, the count of all rows that follows it beside (median of 11 each).
# The whole journal's first page within 20 ms, one card number's within
# 30 ms, some digits of the serial within 150 ms.
echo "journal view on ${JOURNAL_VIEW_ROWS:-1000000} rows ..." >&2
[ -x "$bin/journal_view_bench" ] || { echo "bench.sh: $bin/journal_view_bench was not built" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$bin/journal_view_bench" "${JOURNAL_VIEW_ROWS:-1000000}" >"$work/view.out" 2>"$work/view.err" \
    || fail "journal_view_bench" "$work/view.out" "$work/view.err"
awk -F': ' '/^journal view, .*, Ctrl\+(End|Home): median/ { split($2, f, " ")
        printf "%s|%.1f ms|-|-|<= 20 ms|%s\n", $1, f[2], (f[2] <= 20 ? "yes" : "no"); next }
     /^journal view, .*: median/ { split($2, f, " "); ms = f[2]; split($2, c, "counted in "); split(c[2], cm, " ")
        goal = ($1 ~ /, open$/) ? 20 : ($1 ~ /card number$/) ? 30 : 150
        printf "%s, first page|%.1f ms|counted in %.1f ms|-|<= %d ms|%s\n", $1, ms, cm[1], goal, (ms <= goal ? "yes" : "no") }
     /^journal view, postgresql: skipped/ { print "journal view, PostgreSQL|skipped|-|-|<= 20 ms|no" }' \
    "$work/view.out" >>"$rows"

# Continuous issuing through its panel on the paced emulator: the operator
# lifts each card once written and lays the next after the interval.
cont_cards=${CONTINUOUS_CARDS:-200}
cont_interval=${CONTINUOUS_INTERVAL_MS:-300}
echo "continuous issuing ($cont_cards cards, $cont_interval ms between) ..." >&2
[ -x "$bin/continuous_bench" ] || { echo "bench.sh: $bin/continuous_bench was not built" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$bin/continuous_bench" "$cont_cards" "$cont_interval" >"$work/continuous.out" \
    2>"$work/continuous.err" || fail "continuous_bench" "$work/continuous.out" "$work/continuous.err"
awk -v interval="$cont_interval" '{ gsub(",", "") }
     /^cards a minute:/ { printf "continuous issuing, cards a minute|%.0f|floor %.0f (card + %d ms)|%.3fx|>= 0.97x|%s\n", $4, $6, interval, $8, ($8 >= 0.97 ? "yes" : "no") }
     /^keys per card:/ { printf "continuous issuing, keys per card|%s|-|-|0|%s\n", $4, ($4 == 0 ? "yes" : "no") }' \
    "$work/continuous.out" >>"$rows"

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
    if grep -q '^libodbc_loaded 1' "$work/probe.out"; then
        echo "bench.sh: $1 loaded the ODBC driver manager at start" >&2
        exit 1
    fi
    awk -v s="$start" -v e="$end" -v r="$rss" 'BEGIN { printf "%.2f %d\n", (e - s) * 1000, r }' >>"$out"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "start-up ($startup_runs runs each, interleaved) ..." >&2
: >"$work/ours"
: >"$work/bare"
: >"$work/twin"
: >"$work/design"
# One run of each first, not counted, so that all start from a warm page cache.
run_probe "$work/warm" "$bin/startup_probe" "$program"
run_probe "$work/warm" "$bin/bare_qt_probe"
run_probe "$work/warm" "$bin/same_window_probe"
run_probe "$work/warm" "$bin/same_window_probe" --design-font
for _ in $(seq "$startup_runs"); do
    run_probe "$work/ours" "$bin/startup_probe" "$program"
    run_probe "$work/bare" "$bin/bare_qt_probe"
    run_probe "$work/twin" "$bin/same_window_probe"
    run_probe "$work/design" "$bin/same_window_probe" --design-font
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
# One row of a figure against one anchor; a goal of - is a reference only.
startup_row() {
    local figure=$1 unit=$2 ours=$3 anchor_name=$4 anchor=$5 goal=$6
    awk -v f="$figure" -v u="$unit" -v o="$ours" -v n="$anchor_name" -v a="$anchor" -v g="$goal" 'BEGIN {
        r = o / a
        if (u == "MB") { o /= 1024; a /= 1024 }
        met = g == "-" ? "-" : (r <= g ? "yes" : "no")
        printf "%s|%.1f %s|%s %.1f %s|%.2fx|%s|%s\n", f, o, u, n, a, u, r, g == "-" ? "-" : "<= " g "x", met
    }' >>"$rows"
}
ours_ms=$(cut -d' ' -f1 "$work/ours" | median)
bare_ms=$(cut -d' ' -f1 "$work/bare" | median)
twin_ms=$(cut -d' ' -f1 "$work/twin" | median)
ours_kb=$(cut -d' ' -f2 "$work/ours" | median)
bare_kb=$(cut -d' ' -f2 "$work/bare" | median)
twin_kb=$(cut -d' ' -f2 "$work/twin" | median)
design_ms=$(cut -d' ' -f1 "$work/design" | median)
startup_row "start-up to main window shown" ms "$ours_ms" "same window" "$twin_ms" 1.05
startup_row "start-up to main window shown" ms "$ours_ms" "same, font by design name" "$design_ms" -
startup_row "start-up to main window shown" ms "$ours_ms" "bare Qt" "$bare_ms" -
startup_row "peak RSS at main window shown" MB "$ours_kb" "same window" "$twin_kb" 1.05
startup_row "peak RSS at main window shown" MB "$ours_kb" "bare Qt" "$bare_kb" -
range() { sort -n | awk '{ v[NR] = $1 } END { printf "%s-%s", v[1], v[NR] }'; }

# Where a start goes, counted in instructions with callgrind (one run each,
# exec to exit): the loader, fontconfig's set-up (which the bare window
# pays at exit), the rest of the font matching, the skin pictures, the key
# file, and everything else.
echo "start-up under callgrind ..." >&2
profile() {
    local name=$1 out=$work/$1.cg
    shift
    timeout 300 valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>"$work/$name.vg" \
        || fail "callgrind of $name" "$work/$name.vg"
    callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null | awk -v name="$name" -v totals="$work/instructions" '
        function count(s) { gsub(",", "", s); return s + 0 }
        / PROGRAM TOTALS/ { total = count($1) }
        /:_dl_start \[/ { loader = count($1) }
        /:FcInitLoadConfigAndFonts \[/ { fc = count($1) }
        /:QFontDatabasePrivate::findFont\(/ { fonts = count($1) }
        /:QPixmap::load\(/ { pictures = count($1) }
        /:TFrmMain::Button2Click\(/ { keyfile = count($1) }
        END {
            matching = fonts > fc ? fonts - fc : fonts # fontconfig is set up inside the first match, if any
            rest = total - loader - fc - matching - pictures - keyfile
            printf "%s|%d\n", name, total >>totals
            printf "%-18s %7.1f M = loader %5.1f + fontconfig %5.1f + font matching %5.1f + pictures %4.1f + key file %4.1f + rest %5.1f\n",
                name, total / 1e6, loader / 1e6, fc / 1e6, matching / 1e6, pictures / 1e6, keyfile / 1e6, rest / 1e6
        }'
}
if command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null; then
    {
        profile "ours" "$bin/startup_probe" "$program"
        profile "same window" "$bin/same_window_probe"
        profile "same, design font" "$bin/same_window_probe" --design-font
        profile "bare Qt" "$bin/bare_qt_probe"
    } >"$work/callgrind.out"
    # The start-up goal in instructions, which the load of a shared machine
    # does not disturb.
    awk -F'|' '{ n[$1] = $2 } END {
        r = n["ours"] / n["same window"]
        printf "start-up in instructions|%.1f M|same window %.1f M|%.3fx|<= 1.05x|%s\n", n["ours"] / 1e6, n["same window"] / 1e6, r, r <= 1.05 ? "yes" : "no"
        r = n["ours"] / n["same, design font"]
        printf "start-up in instructions|%.1f M|same, font by design name %.1f M|%.3fx|-|-\n", n["ours"] / 1e6, n["same, design font"] / 1e6, r
    }' "$work/instructions" >>"$rows"
else
    echo "valgrind is not installed (scripts/install-deps.sh installs it)" >"$work/callgrind.out"
    row "start-up in instructions" skipped "valgrind is not installed" - "<= 1.05x" no
fi

echo
echo "Figures, $(date -u +%Y-%m-%d), $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "card: median of $card_runs issues a case; search: median of $search_runs runs;"
echo "start-up: median of $startup_runs whole runs each, offscreen, exec to exit at first paint (of which ${empty_ms} ms is timeout and exec of /bin/true);"
echo "  ranges: ours $(cut -d' ' -f1 "$work/ours" | range) ms, same window $(cut -d' ' -f1 "$work/twin" | range) ms, bare Qt $(cut -d' ' -f1 "$work/bare" | range) ms"
echo
awk -F'|' 'BEGIN { printf "%-40s %10s %36s %8s %10s %5s\n", "figure", "ours", "reference", "ratio", "goal", "met?" }
    { printf "%-40s %10s %36s %8s %10s %5s\n", $1, $2, $3, $4, $5, $6 }' "$rows"
cat "$work/pcsc.skipped"
echo
echo "Card issue in detail (ms; bytes on the line and those that count; where the time above the floor went):"
cat "$work/card.out"
echo
echo "Start-up in instructions, exec to exit at the first paint (callgrind, one run each):"
cat "$work/callgrind.out"
