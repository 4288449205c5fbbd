#!/usr/bin/env bash
# The time of one management card under Wine against Linux, on the same
# reader emulator paced at 115200 baud: the Windows build's card_timing.exe
# on COM3 (mapped to the emulator's pty in a sealed prefix of its own), then
# the dev build's card_bench on Linux. Prints the figures; checks none.
#
#   bash tests/windows/card-timing.sh [runs]
#
# Needs bash scripts/windows.sh and the dev build (card_bench, pn532-emu).
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=tests/windows/wine-prefix.sh
. tests/windows/wine-prefix.sh
runs=${1:-10}
exe=build/windows/build/bin/card_timing.exe
emu=build/dev/bin/pn532-emu
bench=build/dev/bin/card_bench
for f in "$exe" "$emu" "$bench"; do
    [ -e "$f" ] || { echo "card-timing.sh: $f is missing (bash scripts/windows.sh; cmake --build --preset dev)" >&2; exit 1; }
done
mapfile -t prefixes <"${VARNEL_WINDOWS_CACHE:-$HOME/.cache/varnel-windows}/prefixes"

tmp=$(mktemp -d)
export WINEPREFIX=$tmp/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
emulator=''
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -z "$emulator" ] || kill "$emulator" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

wineboot -i >/dev/null 2>&1
wineserver -w
mkfifo "$tmp/control"
"$emu" --link "$tmp/reader" --card "$tmp/card.mfd" --baud 115200 --stay <"$tmp/control" >"$tmp/emulator.out" \
    2>"$tmp/reader.log" &
emulator=$!
exec 4>"$tmp/control"
until grep -q '^ready' "$tmp/emulator.out"; do
    kill -0 "$emulator" || { echo "card-timing.sh: the emulator did not start" >&2; exit 1; }
    sleep 0.1
done
seal_prefix "COM3=$tmp/reader"
check_sealed "$tmp"

gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
path=''
for dir in "$PWD/build/windows/build/bin" "${prefixes[@]/%//bin}" "$gcc_dir" /usr/x86_64-w64-mingw32/lib; do
    path+="Z:${dir//\//\\};"
done
echo "Under $(wine --version):"
WINEPATH=$path wine "$exe" 2 "$runs"
echo "On Linux (card_bench, the blank-card case first):"
"$bench" "$runs"
