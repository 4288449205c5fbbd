#!/usr/bin/env bash
# Installs what the tool needs, builds it, installs it into demo/ and starts it
# on a ready setup: a virtual reader with a blank card on COM3, an
# installation key of its own, a customer key file for sector 3 and the
# settings file. Run it again to go on with the same card and keys.
#
# Usage: scripts/demo.sh [--reader pn532|pcsc]
#   pn532 (default): a PN532 on a serial line (the emulator on a pty);
#   pcsc: a PC/SC reader: a pcscd of the demo's own with the vpcd driver and
#   a virtual card (needs root, for the network namespace it runs in).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
reader=pn532
case "${1:-}" in
    "") ;;
    --reader) reader=${2:-}; [ "$reader" = pn532 ] || [ "$reader" = pcsc ] || { echo "usage: $0 [--reader pn532|pcsc]" >&2; exit 2; } ;;
    *) echo "usage: $0 [--reader pn532|pcsc]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
cmake --install build/release --prefix "$root/demo" >/dev/null
cmake --install build/release --prefix "$root/demo" --component testtools >/dev/null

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
# The reader takes its commands ("blank", "remove", "place <dump>") from a pipe.
rm -f "$run/control" "$run/emulator.out"
mkfifo "$run/control"
if [ "$reader" = pcsc ]; then
    # COM3 is the first PC/SC reader whose name holds "Varnel".
    printf '# The demo reader\nCOM3=pcsc:Varnel\n' >"$dir/iccrf.conf"
    mkdir -p "$run/pcsc"
    "$dir/vpcd-card" --pcscd "$run/pcsc" --card "$run/card.mfd" --log "$run/reader.log" --stay \
        <>"$run/control" >"$run/emulator.out" 2>&1 &
    export PCSCLITE_CSOCK_NAME=$run/pcsc/pcscd.comm
    where="PC/SC reader \"Varnel Virtual Reader 00 00\" (pcscd on $PCSCLITE_CSOCK_NAME)"
    swap_time=1.5  # pcscd looks at the reader every 400 ms
else
    # COM3 is the virtual reader's pseudo-terminal.
    printf '# The demo reader\nCOM3=%s\n' "$run/reader" >"$dir/iccrf.conf"
    "$dir/pn532-emu" --link "$run/reader" --card "$run/card.mfd" --baud 115200 --log "$run/reader.log" --stay \
        <>"$run/control" >"$run/emulator.out" 2>&1 &
    where="$run/reader"
    swap_time=0.3
fi
emulator=$!
trap 'kill "$emulator" 2>/dev/null || true' EXIT
for _ in $(seq 300); do
    grep -q '^ready' "$run/emulator.out" 2>/dev/null && break
    if grep -q '^unavailable' "$run/emulator.out" 2>/dev/null || ! kill -0 "$emulator" 2>/dev/null; then
        cat "$run/emulator.out" >&2
        exit 1
    fi
    sleep 0.05
done
grep -q '^ready' "$run/emulator.out" || { echo "the virtual reader did not start" >&2; exit 1; }

echo "Varnel: reader on COM3 ($where), card dump $run/card.mfd, reader log $run/reader.log"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "Lay a fresh blank card on the reader: echo blank > $run/control"
    echo "Read a written card back (with the port closed in the window): $dir/cardtool --port 2"
    echo "List the journal of the cards issued: $dir/cardtool --journal"
    "$dir/varnel"
    exit
fi

# No display: the same demo on a virtual X server, driven through the window.
echo "No display: running the demo on a virtual X server."
exec 3>"$run/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$emulator" "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$run/display")"

"$dir/varnel" >"$run/varnel.log" 2>&1 &
program=$!
trap 'kill "$program" "$emulator" "$xvfb" 2>/dev/null || true' EXIT
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Varnel$' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$window")"
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
click 183 70   # 打开通讯口
sleep 0.5
# Writes the card on the reader; the outcome is the box's caption: "提示"
# after a card was written, "错误" otherwise. When the journal asks ("确认")
# whether to issue a card number held by another card again, the answer is 是:
# its button by its key (Alt+Y), since the question's default button is 否.
write_card() {
    click 302 252  # 写卡
    local box
    box=$(timeout 10 xdotool search --sync --onlyvisible --name '^(提示|错误|确认)$' | head -n 1)
    if [ "$(xdotool getwindowname "$box")" = 确认 ]; then
        echo "写卡 ($1): the journal asks whether the card number, issued to another card, goes to this one: 是"
        xdotool windowfocus --sync "$box" key alt+y
        sleep 0.3
        box=$(timeout 10 xdotool search --sync --onlyvisible --name '^(提示|错误)$' | head -n 1)
    fi
    case "$(xdotool getwindowname "$box")" in
        提示) echo "写卡 ($1): 发管理卡成功！" ;;
        *) echo "写卡 ($1): the card was not written (see $run/reader.log)" ;;
    esac
    [ -z "${2:-}" ] || { import -window root "$2"; echo "Screenshot: $2"; }
    xdotool windowfocus --sync "$box" key Return
    sleep 0.3
}
write_card "the card on the reader" "$run/demo.png"
echo blank >"$run/control"  # the next card: a fresh blank one
sleep "$swap_time"
write_card "the next card"
kill "$program"
wait "$program" 2>/dev/null || true

echo "The card on the reader, read back by cardtool:"
"$dir/cardtool" --port 2
echo "The journal of the cards issued ($dir/journal.db), shown by cardtool --journal:"
"$dir/cardtool" --journal
