#!/usr/bin/env bash
# Installs what the tool needs, builds it, installs it into demo/ and starts it
# on a ready setup: a virtual reader with a blank card on COM3, an
# installation key of its own, a customer key file for sector 3 and the
# settings file. Run it again to go on with the same card and keys.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
cmake --install build/release --prefix "$root/demo" >/dev/null

dir=$root/demo/lib/varnel  # the program directory
run=$root/demo/run
mkdir -p "$run"

# The installation's DES key: made once, at random, readable by its owner only.
if [ ! -s "$dir/deskey.hex" ]; then
    (umask 077; od -An -tx1 -N8 /dev/urandom | tr -d ' \n' | tr 'a-f' 'A-F' >"$dir/deskey.hex")
fi
# The customer's key file: sector 3, key digits and bytes of the demo customer.
if [ ! -s "$dir/key.dtu" ]; then
    printf '1A2B3C\n' | "$dir/mkkeyfile" --sector 3 --bytes 5AC3 --deskey "$dir/deskey.hex" --output "$dir/key.dtu"
fi
if [ ! -s "$dir/KelvoConfig.ini" ]; then
    printf '[communication]\r\nReaderType=1\r\nCardtype=M1\r\nCommPort=2\r\nbaund=115200\r\n[SysConfig]\r\nBEEPOK=10\r\nBEEPERR=30\r\n' \
        >"$dir/KelvoConfig.ini"
fi
# COM3 is the virtual reader's pseudo-terminal.
printf '# The demo reader\nCOM3=%s\n' "$run/reader" >"$dir/iccrf.conf"

"$dir/pn532-emu" --link "$run/reader" --card "$run/card.mfd" --baud 115200 --log "$run/reader.log" --stay \
    </dev/null >"$run/emulator.out" 2>&1 &
emulator=$!
trap 'kill "$emulator" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    grep -q '^ready' "$run/emulator.out" 2>/dev/null && break
    kill -0 "$emulator" 2>/dev/null || { cat "$run/emulator.out" >&2; exit 1; }
    sleep 0.05
done

echo "Varnel: reader on COM3 ($run/reader), card dump $run/card.mfd, reader log $run/reader.log"
echo "Read a written card back (with the port closed in the window): $dir/cardtool --port 2"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: running on a virtual X server (xvfb-run)."
    xvfb-run -a -s "-screen 0 1024x768x24" "$dir/varnel"
else
    "$dir/varnel"
fi
