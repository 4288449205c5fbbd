#!/usr/bin/env bash
# The Windows installer under Wine: it installs silently into C:\Varnel, the
# installed program opens COM1 (mapped to the Linux PN532 emulator) and
# issues a card through its window on a virtual X server, the installed
# cardtool reads the card back and finds it in the journal (SQLite through
# Wine's odbc32), and the silent uninstall removes the program and keeps the
# installation's own files.
#
#   bash tests/windows/check-installer.sh [setup.exe] [pn532-emu]
#
# Defaults: build/windows/Varnel-<version>-setup.exe (bash scripts/windows.sh)
# and build/dev/bin/pn532-emu (cmake --build --preset dev). Everything runs in
# a Wine prefix, an X server and an emulator of its own, stopped on the way
# out. Where a part is missing it says how to get it and skips; under CI it
# fails instead.
set -euo pipefail
cd "$(dirname "$0")/../.."

version=$(sed -nE 's/^project\(Varnel VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
setup=$(realpath -m "${1:-build/windows/Varnel-$version-setup.exe}")
emulator_program=$(realpath -m "${2:-build/dev/bin/pn532-emu}")

skip() {
    echo "SKIP: $1" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 0
}
for tool in wine wineserver wineboot Xvfb xdotool; do
    command -v "$tool" >/dev/null || skip "$tool is missing: bash scripts/install-deps.sh --windows"
done
[ -f "$setup" ] || skip "no installer at $setup: bash scripts/windows.sh"
[ -x "$emulator_program" ] || skip "no emulator at $emulator_program: cmake --preset dev && cmake --build --preset dev"

tmp=$(mktemp -d)
export WINEPREFIX=$tmp/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
emulator='' xvfb=''
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -z "$emulator" ] || kill "$emulator" 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $1" >&2
    if [ -n "$xvfb" ] && command -v import >/dev/null; then
        mkdir -p build/windows
        import -window root build/windows/check-installer-failure.png 2>/dev/null \
            && echo "the screen: build/windows/check-installer-failure.png" >&2
    fi
    for log in "$tmp"/*.log; do
        [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}
# wait_for <seconds> <command...>: polls until the command succeeds.
wait_for() {
    local until=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.1
    done
}

# The display first: Wine's processes keep the one they were started with.
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
wait_for 20 test -s "$tmp/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$tmp/display")"

wineboot -i >"$tmp/wineboot.log" 2>&1
wineserver -w
program_dir=$WINEPREFIX/drive_c/Varnel

echo "Silent install of $(basename "$setup")"
wine "$setup" /S >"$tmp/setup.log" 2>&1 || fail "the installer failed"
wineserver -w
for file in varnel.exe cardtool.exe mkkeyfile.exe libiccrf.dll librfic.dll Qt6Widgets.dll platforms/qwindows.dll \
    com.avi KelvoConfig.ini deskey.hex uninstall.exe; do
    [ -f "$program_dir/$file" ] || fail "the installation lacks $file"
done
grep -qE '^[0-9A-F]{16}$' "$program_dir/deskey.hex" || fail "the installation key is not 16 hex digits"
sqlite_key='HKLM\Software\ODBC\ODBCINST.INI\SQLite3'
wine reg query "$sqlite_key" /v Driver 2>/dev/null | grep -qi 'C:\\Varnel\\sqlite3odbc.dll' \
    || fail "the SQLite ODBC driver is not registered as SQLite3"
[ -f "$program_dir/sqlite3odbc.dll" ] || fail "the installation lacks sqlite3odbc.dll"
menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Varnel/Varnel.lnk
[ -f "$menu" ] || fail "no Start-menu entry"

# The reader: the emulator on a pty, COM1 (the installed settings' port)
# mapped to it. Every other port Wine would map is mapped to nothing, so
# that no port of this machine is touched.
mkfifo "$tmp/control"
"$emulator_program" --link "$tmp/reader" --card "$tmp/card.mfd" <"$tmp/control" >"$tmp/emulator.out" \
    2>"$tmp/reader.log" &
emulator=$!
exec 4>"$tmp/control"
wait_for 20 grep -q '^ready' "$tmp/emulator.out" || fail "the emulator did not start"
for n in 1 2 3 4 5 6 7; do
    target=$tmp/no-port-$n
    [ $n = 1 ] && target=$tmp/reader
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d "$target" /f >/dev/null 2>&1
done
wineserver -k
wineserver -w

# Wine's odbc32 hands the connection string to unixODBC and Debian's SQLite
# driver, which take a file's Unix path, not C:\Varnel\journal.db: the
# journal is named by the Unix path of that same file.
printf '[Journal]\r\nConnectionString=Driver={SQLite3};Database=%s\r\n' "$program_dir/journal.db" \
    >>"$program_dir/KelvoConfig.ini"

echo "The customer's key file, made with the installed mkkeyfile"
printf '1A2B3C\n' | wine 'C:\Varnel\mkkeyfile.exe' --sector 3 --bytes 5AC3 --deskey 'C:\Varnel\deskey.hex' \
    --output 'C:\Varnel\key.dtu' >"$tmp/mkkeyfile.log" 2>&1 || fail "mkkeyfile failed"

echo "The installed program issues a card on COM1"
wine 'C:\Varnel\varnel.exe' >"$tmp/varnel.log" 2>&1 &
disown # ended by wineserver -k below, without a word from the shell
window=$(timeout 90 xdotool search --sync --onlyvisible --name '^Varnel$' | head -n 1) || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$window")"
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
lines_before=$(wc -l <"$tmp/reader.log")
click 183 70 # 打开通讯口
reader_spoke() { [ "$(wc -l <"$tmp/reader.log")" -gt "$lines_before" ]; }
wait_for 30 reader_spoke || fail "the program did not open the reader"
# 写卡 is enabled once the port is open; until then a click does nothing.
box=''
for _ in $(seq 20); do
    click 302 252 # 写卡
    box=$(timeout 3 xdotool search --sync --onlyvisible --name '^(提示|错误|确认)$' 2>/dev/null | head -n 1) && break
done
[ -n "$box" ] || fail "写卡 showed no message"
outcome=$(xdotool getwindowname "$box")
[ "$outcome" = 提示 ] || fail "写卡 reported $outcome instead of success"
xdotool windowfocus --sync "$box" key Return
wineserver -k
wineserver -w

echo "The installed cardtool reads the card back and finds it in the journal"
wine 'C:\Varnel\cardtool.exe' --port 0 >"$tmp/cardtool.log" 2>&1 || fail "cardtool did not read a management card"
grep -qi 'card number' "$tmp/cardtool.log" || fail "cardtool showed no card number"
[ -f "$program_dir/journal.db" ] || fail "no journal.db beside the program"
serial=$(sed -nE 's/^serial: *([0-9A-F]{8}).*/\1/p' "$tmp/cardtool.log")
wine 'C:\Varnel\cardtool.exe' --journal >"$tmp/journal.log" 2>&1 || fail "cardtool --journal failed"
spaced=$(echo "$serial" | sed -e 's/../& /g' -e 's/ $//')
grep -E "COM1 +$spaced .* issued" "$tmp/journal.log" >/dev/null || fail "the journal does not hold card $spaced as issued"

echo "Silent uninstall"
wine 'C:\Varnel\uninstall.exe' /S >"$tmp/uninstall.log" 2>&1 || fail "the uninstaller failed"
wineserver -w
wait_for 30 test ! -e "$program_dir/varnel.exe" || fail "the uninstaller left the program"
for file in KelvoConfig.ini deskey.hex key.dtu journal.db; do
    [ -f "$program_dir/$file" ] || fail "the uninstaller removed $file"
done
[ ! -e "$menu" ] || fail "the uninstaller left the Start-menu entry"
! wine reg query "$sqlite_key" >/dev/null 2>&1 || fail "the uninstaller left the SQLite driver registered"
echo "Windows installer under Wine: 1 passed, 0 failed"
