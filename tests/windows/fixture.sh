#!/usr/bin/env bash
# The servers of the Windows build's tests under Wine, for ctest's fixture:
#   fixture.sh start <dir> <pn532-emu> <DLL folders, '|' between them>
#   fixture.sh stop <dir>
# start makes a Wine prefix in <dir>, starts the Linux PN532 emulator on a
# pty and maps COM3 to it (every other COM and LPT port to nothing, checked,
# so that no device of this machine is touched: wine-prefix.sh), starts a PostgreSQL server on a Unix socket
# where postgresql-15 is installed, and writes <dir>/env for wine-test.sh.
# stop ends what start started, by its process id.
set -euo pipefail
command=$1
dir=$2

stop() {
    [ -f "$dir/emulator.pid" ] && kill "$(cat "$dir/emulator.pid")" 2>/dev/null || true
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

# PostgreSQL, as a user of its own when run as root (the server refuses root).
bin=/usr/lib/postgresql/15/bin
if [ -x "$bin/initdb" ]; then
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
    echo "no PostgreSQL server (postgresql-15): the PostgreSQL test skips" >&2
fi
