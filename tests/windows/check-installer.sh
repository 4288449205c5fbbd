#!/usr/bin/env bash
# The Windows installer under Wine, as an administrator and an operator meet
# it, in a Wine prefix, an X server and a reader emulator of its own:
# - a silent install puts the program in Program Files\Varnel and the data
#   (settings, installation key, journal) in ProgramData\Varnel, which
#   data.redirect beside the program names; the Add/Remove entry, the
#   version resources, stripped binaries, the licences; the SQLite ODBC
#   driver under its own name, another program's "SQLite3" left alone;
# - the installer's pages are Chinese on a Chinese system;
# - with the installed defaults exactly as shipped, the installed program
#   issues a card on COM1 (the emulator) through its window, and the
#   installed cardtool reads it back and finds it in the journal, which the
#   shipped Windows SQLite driver keeps (Wine 10 and later: Wine 8's odbc32
#   reaches only Linux drivers, and the part is skipped there, saying so);
# - an install over a running Varnel refuses, exits non-zero and changes
#   no file; /D is honoured; an installation of the old layout (everything
#   in C:\Varnel) upgrades with its data moved and nothing lost;
# - the silent uninstall removes the program and keeps the data.
#
#   bash tests/windows/check-installer.sh [setup.exe] [pn532-emu]
#
# Defaults: build/windows/Varnel-<version>-setup.exe (bash scripts/windows.sh)
# and build/dev/bin/pn532-emu (cmake --build --preset dev). Where a part is
# missing it says how to get it and skips; under CI it fails instead.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=tests/windows/wine-prefix.sh
. tests/windows/wine-prefix.sh

version=$(sed -nE 's/^project\(Varnel VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
setup=$(realpath -m "${1:-build/windows/Varnel-$version-setup.exe}")
emulator_program=$(realpath -m "${2:-build/dev/bin/pn532-emu}")
triple=x86_64-w64-mingw32

skip() {
    echo "SKIP: $1" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 0
}
for tool in wine wineserver wineboot Xvfb xdotool import python3 fc-list $triple-objdump; do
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
# The reader: the emulator on a pty, COM1 (the installed settings' port)
# mapped to it, every other port to nothing, checked before the installer runs.
mkfifo "$tmp/control"
"$emulator_program" --link "$tmp/reader" --card "$tmp/card.mfd" --stay <"$tmp/control" >"$tmp/emulator.out" \
    2>"$tmp/reader.log" &
emulator=$!
exec 4>"$tmp/control"
wait_for 20 grep -q '^ready' "$tmp/emulator.out" || fail "the emulator did not start"
seal_prefix "COM1=$tmp/reader"
check_sealed "$tmp" || fail "the prefix reaches a device of this machine"
readable_fonts "$tmp/fonts"

echo "The installer's pages in Simplified Chinese, on a Chinese system"
LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 wine "$setup" >"$tmp/setup-ui.log" 2>&1 &
disown # ended by wineserver -k below
# Found by its Latin start: Wine names the window for X in the shell's
# locale too, where Chinese does not fit; its title, in UTF-8, is Chinese.
page=$(timeout 60 xdotool search --sync --onlyvisible --name '^Varnel' | head -n 1) || fail "no installer window"
[[ $(xdotool getwindowname "$page") == "Varnel 安装"* ]] || fail "the installer's title is $(xdotool getwindowname "$page")"
mkdir -p build/windows
import -window root build/windows/installer-page.png 2>/dev/null && echo "the page: build/windows/installer-page.png"
wineserver -k
wineserver -w

drive_c=$WINEPREFIX/drive_c
program_dir="$drive_c/Program Files/Varnel"
data_dir=$drive_c/ProgramData/Varnel
wine_major=$(wine --version | sed -nE 's/^wine-([0-9]+).*/\1/p')

# Another program's driver registered as "SQLite3", which the installer and
# the uninstaller must leave as it is.
# Wine 10's odbc32 writes the host's unixODBC drivers (Debian's "SQLite3"
# among them) into that key's Driver whenever a program loads it, so the
# other program's mark is a value of its own.
foreign_key='HKLM\Software\ODBC\ODBCINST.INI\SQLite3'
wine reg add "$foreign_key" /v Driver /d 'C:\Other\sqlite3odbc.dll' /f >/dev/null 2>&1
wine reg add "$foreign_key" /v Owner /d 'another program' /f >/dev/null 2>&1
foreign_intact() { wine reg query "$foreign_key" /v Owner 2>/dev/null | grep -qF 'another program'; }

echo "Silent install of $(basename "$setup")"
wine "$setup" /S >"$tmp/setup.log" 2>&1 || fail "the installer failed"
wineserver -w
for file in varnel.exe cardtool.exe mkkeyfile.exe libiccrf.dll librfic.dll Qt6Widgets.dll platforms/qwindows.dll \
    sqlite3odbc.dll uninstall.exe data.redirect licenses/qt6-base.copyright licenses/ffmpeg.copyright \
    licenses/libgcrypt.copyright licenses/sqliteodbc-license.terms licenses/gcc-runtime.copyright; do
    [ -f "$program_dir/$file" ] || fail "the program folder lacks $file"
done
for file in KelvoConfig.ini deskey.hex com.avi journal.db key.dtu; do
    [ ! -e "$program_dir/$file" ] || fail "$file is in the program folder"
done
for file in KelvoConfig.ini deskey.hex com.avi; do
    [ -f "$data_dir/$file" ] || fail "the data folder lacks $file"
done
tr -d '\r' <"$program_dir/data.redirect" | grep -qxF 'C:\ProgramData\Varnel' \
    || fail "data.redirect does not name C:\ProgramData\Varnel: $(cat "$program_dir/data.redirect")"
grep -qE '^[0-9A-F]{16}$' "$data_dir/deskey.hex" || fail "the installation key is not 16 hex digits"
driver_key='HKLM\Software\ODBC\ODBCINST.INI\Varnel SQLite3'
wine reg query "$driver_key" /v Driver 2>/dev/null | grep -qiF 'C:\Program Files\Varnel\sqlite3odbc.dll' \
    || fail "the SQLite ODBC driver is not registered as \"Varnel SQLite3\""
foreign_intact || fail "the installer changed another program's \"SQLite3\" driver"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnel'
wine reg query "$uninstall_key" >"$tmp/uninstall-key.txt" 2>&1 || fail "no Add/Remove entry"
for value in 'Publisher.*Varnel developers' "DisplayVersion.*$version" 'DisplayIcon.*varnel.exe,0' \
    'EstimatedSize.*0x[1-9a-f]'; do
    tr -d '\r' <"$tmp/uninstall-key.txt" | grep -qE "$value" || fail "the Add/Remove entry lacks $value"
done
for exe in varnel.exe cardtool.exe mkkeyfile.exe; do
    strings -el -n 3 "$program_dir/$exe" | grep -qxF "$version" || fail "$exe carries no version resource"
    $triple-objdump -h "$program_dir/$exe" | grep -q '\.rsrc' || fail "$exe has no resources"
done
if $triple-objdump -h "$program_dir/varnel.exe" "$program_dir/Qt6Core.dll" | grep -q '\.debug_info'; then
    fail "the installed binaries are not stripped"
fi
menu=$drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Varnel/Varnel.lnk
[ -f "$menu" ] || fail "no Start-menu entry"

echo "The customer's key file, made with the installed mkkeyfile"
printf '1A2B3C\n' | wine 'C:\Program Files\Varnel\mkkeyfile.exe' --sector 3 --bytes 5AC3 \
    --deskey 'C:\ProgramData\Varnel\deskey.hex' --output 'C:\ProgramData\Varnel\key.dtu' >"$tmp/mkkeyfile.log" 2>&1 \
    || fail "mkkeyfile failed"

start_program() {
    wine 'C:\Program Files\Varnel\varnel.exe' >"$tmp/varnel.log" 2>&1 &
    disown # ended by wineserver -k, without a word from the shell
    window=$(timeout 90 xdotool search --sync --onlyvisible --name '^Varnel$' | head -n 1) || fail "no window"
    eval "$(xdotool getwindowgeometry --shell "$window")"
}
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }

if [ "${wine_major:-0}" -ge 10 ]; then
    echo "The installed program, as shipped, issues a card on COM1"
    start_program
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
    wine 'C:\Program Files\Varnel\cardtool.exe' --port 0 >"$tmp/cardtool.log" 2>&1 \
        || fail "cardtool did not read a management card"
    grep -qi 'card number' "$tmp/cardtool.log" || fail "cardtool showed no card number"
    [ -f "$data_dir/journal.db" ] || fail "no journal.db in the data folder"
    serial=$(sed -nE 's/^serial: *([0-9A-F]{8}).*/\1/p' "$tmp/cardtool.log")
    wine 'C:\Program Files\Varnel\cardtool.exe' --journal >"$tmp/journal.log" 2>&1 || fail "cardtool --journal failed"
    spaced=$(echo "$serial" | sed -e 's/../& /g' -e 's/ $//')
    grep -E "COM1 +$spaced .* issued" "$tmp/journal.log" >/dev/null || fail "the journal does not hold card $spaced as issued"
else
    echo "SKIP (Wine $wine_major): the card through the shipped SQLite driver needs Wine 10, whose odbc32 loads Windows drivers" >&2
fi

echo "An install over a running Varnel refuses and changes nothing"
(cd "$program_dir" && find . -type f -exec md5sum {} + | sort) >"$tmp/before.md5"
start_program
# The installed window as an operator sees it, Chinese and all.
mkdir -p build/windows
import -window root build/windows/installed-window.png 2>/dev/null && echo "the window: build/windows/installed-window.png"
status=0
wine "$setup" /S >"$tmp/setup-running.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "the installer over a running Varnel exited 0"
(cd "$program_dir" && find . -type f -exec md5sum {} + | sort) >"$tmp/after.md5"
cmp -s "$tmp/before.md5" "$tmp/after.md5" || fail "the installer over a running Varnel changed files"
wineserver -k
wineserver -w
wine "$setup" /S >"$tmp/setup-again.log" 2>&1 || fail "the installer over a closed Varnel failed"
wineserver -w
foreign_intact || fail "the second install changed another program's \"SQLite3\" driver"

echo "Silent uninstall"
cp "$data_dir/deskey.hex" "$tmp/deskey.before"
wine 'C:\Program Files\Varnel\uninstall.exe' /S >"$tmp/uninstall.log" 2>&1 || fail "the uninstaller failed"
wineserver -w
wait_for 30 test ! -e "$program_dir/varnel.exe" || fail "the uninstaller left the program"
for file in KelvoConfig.ini deskey.hex key.dtu; do
    [ -f "$data_dir/$file" ] || fail "the uninstaller removed $file"
done
[ ! -e "$menu" ] || fail "the uninstaller left the Start-menu entry"
! wine reg query "$driver_key" >/dev/null 2>&1 || fail "the uninstaller left the SQLite driver registered"
foreign_intact || fail "the uninstaller removed another program's \"SQLite3\" driver"

echo "/D puts the program where it says, and the data stays where it was"
wine "$setup" /S '/D=C:\Apps\Station' >"$tmp/setup-d.log" 2>&1 || fail "the installer with /D failed"
wineserver -w
[ -f "$drive_c/Apps/Station/varnel.exe" ] || fail "/D was not honoured"
cmp -s "$tmp/deskey.before" "$data_dir/deskey.hex" || fail "the reinstallation changed the installation key"
wine 'C:\Apps\Station\uninstall.exe' /S >"$tmp/uninstall-d.log" 2>&1 || fail "the uninstaller failed"
wineserver -w
wait_for 30 test ! -e "$drive_c/Apps/Station/varnel.exe" || fail "the uninstaller left the program"

echo "An installation of the old layout, all in C:\\Varnel, upgrades with its data moved"
old=$drive_c/Varnel
rm -rf "$data_dir"
mkdir -p "$old"
# The old layout's program files (the same names), its data and its driver registration.
wine "$setup" /S '/D=C:\Varnel' >"$tmp/setup-old.log" 2>&1 || fail "the installer into C:\\Varnel failed"
wineserver -w
rm -f "$old/data.redirect"
printf '[communication]\r\nReaderType=1\r\nCardtype=M1\r\nCommPort=2\r\nbaund=115200\r\n' >"$old/KelvoConfig.ini"
printf '00112233445566AA\r\n' >"$old/deskey.hex"
printf 'old key file' >"$old/key.dtu"
printf 'old journal' >"$old/journal.db"
printf 'COM2=pcsc:ACR122\n' >"$old/iccrf.conf"
rm -rf "$data_dir"
wine reg add 'HKLM\Software\Varnel' /v InstallDir /d 'C:\Varnel' /f >/dev/null 2>&1
wine reg add "$foreign_key" /v Driver /d 'C:\Varnel\sqlite3odbc.dll' /f >/dev/null 2>&1
(cd "$old" && md5sum deskey.hex key.dtu journal.db) >"$tmp/old.md5"
cp "$old/KelvoConfig.ini" "$tmp/old-settings.ini"
wine "$setup" /S >"$tmp/setup-upgrade.log" 2>&1 || fail "the upgrade failed"
wineserver -w
(cd "$data_dir" && md5sum -c --quiet "$tmp/old.md5") || fail "the upgrade did not move the old data intact"
# The settings as they were, the journal's connection added after them.
cmp -s -n "$(stat -c %s "$tmp/old-settings.ini")" "$tmp/old-settings.ini" "$data_dir/KelvoConfig.ini" \
    || fail "the upgrade changed the old settings"
[ -f "$program_dir/varnel.exe" ] || fail "the upgrade did not install into Program Files"
[ -f "$program_dir/iccrf.conf" ] || fail "the upgrade did not keep the port map beside the program"
[ ! -e "$old" ] || fail "the upgrade left C:\\Varnel: $(ls "$old")"
! wine reg query "$foreign_key" >/dev/null 2>&1 || fail "the upgrade left the old installation's \"SQLite3\" registration"
grep -q 'Driver={Varnel SQLite3};Database=C:\\ProgramData\\Varnel\\journal.db' "$data_dir/KelvoConfig.ini" \
    || fail "the upgraded settings name no journal on the shipped driver"
echo "Windows installer under Wine $wine_major: 1 passed, 0 failed"
