#!/usr/bin/env bash
# An operator's run of the installed program, without root: a virtual reader
# with a blank card, the program's window on a virtual X server, "打开通讯口"
# and "写卡" pressed, the port closed and "设置通讯口" pressed, whose search
# saves the port it found in the key file, then the card read back with the
# installed cardtool and the journal of it listed.
# Run by check-package.sh as a member of the group varnel, from standard
# input, with the working directory given as $1. Prints "issued", "port
# saved", the card's record and the journal on success.
set -euo pipefail
run=$1
cd "$run"

pids=()
# Every process of the run ends with it, so that the user can be deleted.
stop() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait
}
trap stop EXIT
trap 'exit 1' TERM INT

# Port 0 (COM1), the port of the installed settings, is the virtual reader.
printf 'COM1=%s\n' "$run/reader" >"$run/iccrf.conf"
export ICCRF_CONF=$run/iccrf.conf

mkfifo "$run/control"
pn532-emu --link "$run/reader" --card "$run/card.mfd" --log "$run/reader.log" --stay \
    <>"$run/control" >"$run/emulator.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    grep -q '^ready' "$run/emulator.out" 2>/dev/null && break
    sleep 0.05
done
grep -q '^ready' "$run/emulator.out" || { echo "the reader emulator did not start" >&2; cat "$run/emulator.out" >&2; exit 1; }

exec 3>"$run/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.05; done
[ -s "$run/display" ] || { echo "Xvfb did not start" >&2; cat "$run/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$run/display")"

varnel >"$run/varnel.log" 2>&1 &
pids+=($!)
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Varnel$' | head -n 1)
[ -n "$window" ] || { echo "the main window did not show" >&2; cat "$run/varnel.log" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
# The buttons' places in the window, as the demo presses them.
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
click 183 70   # 打开通讯口
sleep 0.5
click 302 252  # 写卡
box=$(timeout 10 xdotool search --sync --onlyvisible --name '^(提示|错误)$' | head -n 1)
caption=$(xdotool getwindowname "$box")
xdotool windowfocus --sync "$box" key Return
if [ "$caption" != 提示 ]; then
    echo "写卡 ended with the box \"$caption\"" >&2
    cat "$run/reader.log" >&2
    exit 1
fi
echo issued

# The search saves the port it found in the key file in use, through the
# program directory's link into the data directory.
sleep 0.3
click 183 70   # 关闭通讯口
sleep 0.3
click 70 70    # 设置通讯口
saved=
for _ in $(seq 100); do
    if grep -q '^CommPort=0' /var/lib/varnel/key.dtu; then
        saved=yes
        break
    fi
    if xdotool search --onlyvisible --name '^错误$' >/dev/null 2>&1; then
        break
    fi
    sleep 0.1
done
[ -n "$saved" ] || { echo "the search did not save the port it found in key.dtu" >&2; exit 1; }
[ "$(readlink /opt/varnel/key.dtu)" = /var/lib/varnel/key.dtu ] || { echo "the key file in /opt/varnel is no longer a link" >&2; exit 1; }
echo "port saved"
kill "${pids[2]}"
wait "${pids[2]}" 2>/dev/null || true

# The installed tool reads the card with the installation's key files, and
# lists the journal the program kept of it.
cardtool --port 0
cardtool --journal
