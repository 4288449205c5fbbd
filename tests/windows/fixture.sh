#!/usr/bin/env bash
# The servers of the Windows build's tests under Wine, for ctest's fixture:
#   fixture.sh start <dir> <pn532-emu> <DLL folders, '|' between them>
#   fixture.sh stop <dir>
# start makes a Wine prefix in <dir>, starts the Linux PN532 emulator on a
# pty and maps COM3 to it (every other COM and LPT port to nothing, checked,
# so that no device of this machine is touched: wine-prefix.sh), starts a PostgreSQL server on a Unix socket
# where PostgreSQL is installed, and writes <dir>/env for wine-test.sh.
# Under Wine 10 and later, whose odbc32 loads Windows ODBC drivers and whose
# winscard reaches pcsc-lite, it also registers the cross-built SQLite ODBC
# driver as "Varnel SQLite3", as the installer does, and starts the virtual
# PC/SC reader (vpcd-card, beside the emulator) on a pcscd of its own.
# stop ends what start started, by its process id.
set -euo pipefail
command=$1
dir=$2

stop() {
    [ -f "$dir/emulator.pid" ] && kill "$(cat "$dir/emulator.pid")" 2>/dev/null || true
    # vpcd-card stops its pcscd on the way out.
    if [ -f "$dir/vcard.pid" ]; then
        local vcard
        vcard=$(cat "$dir/vcard.pid")
        kill "$vcard" 2>/dev/null || true
        while kill -0 "$vcard" 2>/dev/null; do sleep 0.1; done
        rm -f "$dir/vcard.pid"
    fi
    if [ -f "$dir/pg.path" ]; then
        local pg
        pg=$(cat "$dir/pg.path")
        if [ -f "$pg/data/postmaster.pid" ]; then
            local pid
            pid=$(head -n 1 "$pg/data/postmaster.pid")
            kill -INT "$pid" 2>/dev/null || true
            while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
        fi
        rm -rf "$pg" "$dir/pg.path"
    fi
    [ -d "$dir/wine" ] && WINEPREFIX=$dir/wine wineserver -k 2>/dev/null || true
    rm -f "$dir/emulator.pid"
}
if [ "$command" = stop ]; then
    stop
    exit 0
fi

emulator=$3
dlls=$4
stop
rm -rf "$dir"
mkdir -p "$dir"
export WINEPREFIX=$dir/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >"$dir/wineboot.log" 2>&1
wineserver -w

# wait_for <seconds> <command...>: polls until the command succeeds.
wait_for() {
    local until=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.1
    done
}

{
    echo "export WINEPREFIX='$WINEPREFIX' WINEDLLOVERRIDES='mscoree,mshtml='"
    echo "export WINEPATH='${dlls//|/;}'"
    echo "export VARNEL_WINDOWS_UNIX_TMP='$dir'"
} >"$dir/env"

if [ -x "$emulator" ]; then
    # The emulator's standard input stays open as long as it runs.
    mkfifo "$dir/control"
    "$emulator" --link "$dir/reader" --card "$dir/card.mfd" --stay <"$dir/control" >"$dir/emulator.out" \
        2>"$dir/reader.log" &
    echo $! >"$dir/emulator.pid"
    exec 3<>"$dir/control"
    wait_for 20 grep -q '^ready' "$dir/emulator.out" || { echo "the emulator did not start" >&2; exit 1; }
    echo "export VARNEL_WINDOWS_CARD_DUMP='Z:$dir/card.mfd'" >>"$dir/env"
else
    echo "no emulator at $emulator: the card test skips (cmake --preset dev && cmake --build --preset dev)" >&2
fi
# shellcheck source=tests/windows/wine-prefix.sh
. "$(dirname "$0")/wine-prefix.sh"
seal_prefix "COM3=$dir/reader"
check_sealed "$dir"
readable_fonts "$dir/fonts"
echo "export FONTCONFIG_FILE='$FONTCONFIG_FILE'" >>"$dir/env"

wine_major=$(wine --version | sed -nE 's/^wine-([0-9]+).*/\1/p')
if [ "${wine_major:-0}" -ge 10 ]; then
    sqlite_dir=''
    IFS='|' read -r -a folders <<<"$dlls"
    for folder in "${folders[@]}"; do
        [[ $folder == *sqliteodbc* ]] && sqlite_dir=$folder
    done
    if [ -n "$sqlite_dir" ]; then
        driver="${sqlite_dir//\\/\\\\}\\\\sqlite3odbc.dll"
        printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\ODBC\\ODBCINST.INI\\Varnel SQLite3]\r\n"Driver"="%s"\r\n"Setup"="%s"\r\n"APILevel"="0"\r\n"ConnectFunctions"="YYN"\r\n"DriverODBCVer"="03.00"\r\n"FileUsage"="0"\r\n"SQLLevel"="1"\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\ODBC\\ODBCINST.INI\\ODBC Drivers]\r\n"Varnel SQLite3"="Installed"\r\n' \
            "$driver" "$driver" >"$dir/driver.reg"
        wine regedit /S "$dir/driver.reg" >/dev/null 2>&1
        wineserver -w
        echo "export VARNEL_WINDOWS_SQLITE_DRIVER='Varnel SQLite3'" >>"$dir/env"
    fi
    vcard=$(dirname "$emulator")/vpcd-card
    if [ -x "$vcard" ]; then
        mkdir -p "$dir/pcsc"
        mkfifo "$dir/vcard-control"
        "$vcard" --pcscd "$dir/pcsc" --card "$dir/pcsc-card.mfd" --stay <"$dir/vcard-control" >"$dir/vcard.out" \
            2>"$dir/vcard.log" &
        echo $! >"$dir/vcard.pid"
        exec 5<>"$dir/vcard-control"
        wait_for 30 grep -qE '^(ready|unavailable) ' "$dir/vcard.out" || { echo "vpcd-card did not start" >&2; exit 1; }
        if socket=$(sed -nE 's/^ready (.*)/\1/p' "$dir/vcard.out") && [ -n "$socket" ]; then
            echo "export PCSCLITE_CSOCK_NAME='$socket' VARNEL_WINDOWS_PCSC_CARD='Z:$dir/pcsc-card.mfd'" >>"$dir/env"
        else
            echo "no virtual PC/SC reader: $(cat "$dir/vcard.out")" >&2
        fi
    fi
fi

# PostgreSQL, as a user of its own when run as root (the server refuses root).
bin=$(find /usr/lib/postgresql -mindepth 2 -maxdepth 2 -name bin 2>/dev/null | sort -V | tail -n 1)
if [ -n "$bin" ] && [ -x "$bin/initdb" ]; then
    as=()
    if [ "$(id -u)" -eq 0 ]; then
        as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    # In /tmp, which that user can reach wherever the build is.
    pg=$(mktemp -d /tmp/varnel-windows-pg.XXXXXX)
    echo "$pg" >"$dir/pg.path"
    chmod 0777 "$pg"
    "${as[@]}" "$bin/initdb" -D "$pg/data" -U varnel --auth=trust >"$dir/pg-initdb.log" 2>&1
    "${as[@]}" "$bin/postgres" -D "$pg/data" -k "$pg" -c listen_addresses='' -c fsync=off >"$dir/pg-server.log" 2>&1 &
    wait_for 30 "$bin/pg_isready" -q -h "$pg" -U varnel -d postgres \
        || { echo "PostgreSQL did not start (see $dir/pg-server.log)" >&2; exit 1; }
    echo "export VARNEL_WINDOWS_PG='Driver={PostgreSQL Unicode};Servername=$pg;Database=postgres;Uid=varnel;'" \
        >>"$dir/env"
else
    echo "no PostgreSQL server (bash scripts/install-deps.sh --windows): the PostgreSQL test skips" >&2
fi
