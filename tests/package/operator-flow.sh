#!/usr/bin/env bash
# One operator's session on the installed program, without root: a virtual
# reader, the program's window on a virtual X server of its own, the port
# opened with "打开通讯口". It then takes commands, one a line, from the FIFO
# $1/commands and answers each with one line appended to $1/answers:
#   issue <6 hex digits>  a new blank card on the reader, the card number
#                         field set to the digits, "写卡" pressed:
#                         "issued", or "refused <the box's caption>"
#   search                the port closed and "设置通讯口" pressed, whose
#                         search saves the port it found in the key file:
#                         "port saved"
#   read                  the program ended, the last card read back with
#                         the installed cardtool and the journal listed:
#                         their output, then "read"
#   quit                  the session ends: "bye"
# Run by check-package.sh as a member of the group varnel, from standard
# input, with its own working directory as $1.
set -euo pipefail
run=$1
cd "$run"

pids=()
# Every process of the session ends with it, so that the user can be
# deleted; check-package.sh ends those the session names in pids should the
# session itself be stuck.
echo $$ >"$run/pids"
started() {
    pids+=("$1")
    echo "$1" >>"$run/pids"
}
stop() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait
}
trap stop EXIT
trap 'exit 1' TERM INT
answer() { printf '%s\n' "$*" >>"$run/answers"; }
die() {
    echo "$*" >&2
    answer "failed: $*"
    exit 1
}

# Port 0 (COM1), the port of the installed settings, is this session's
# virtual reader.
printf 'COM1=%s\n' "$run/reader" >"$run/iccrf.conf"
export ICCRF_CONF=$run/iccrf.conf

mkfifo "$run/control"
pn532-emu --link "$run/reader" --card "$run/card.mfd" --log "$run/reader.log" --stay \
    <>"$run/control" >"$run/emulator.out" 2>&1 &
started $!
exec 4>"$run/control"
for _ in $(seq 100); do
    grep -q '^ready' "$run/emulator.out" 2>/dev/null && break
    sleep 0.05
done
grep -q '^ready' "$run/emulator.out" || die "the reader emulator did not start: $(cat "$run/emulator.out")"

exec 3>"$run/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
started $!
for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.05; done
[ -s "$run/display" ] || die "Xvfb did not start: $(cat "$run/xvfb.log")"
export DISPLAY=":$(head -n 1 "$run/display")"

varnel >"$run/varnel.log" 2>&1 &
varnel=$!
started $varnel
echo "$varnel" >"$run/varnel.pid"
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Varnel$' | head -n 1)
[ -n "$window" ] || die "the main window did not show: $(cat "$run/varnel.log")"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The controls' places in the window, as the demo presses them.
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
click 183 70 # 打开通讯口
sleep 0.5

issue() {
    echo "blank" >&4
    # The card number field: the caret to its start, then the digits, which
    # overwrite the field's digits and hop over its blanks.
    click 110 180
    xdotool key --window "$window" Home
    xdotool type --window "$window" --delay 20 "$1"
    click 302 252 # 写卡
    local box caption
    box=$(timeout 10 xdotool search --sync --onlyvisible --name '^(提示|错误|确认)$' | head -n 1)
    [ -n "$box" ] || die "写卡 showed no box"
    caption=$(xdotool getwindowname "$box")
    xdotool windowfocus --sync "$box" key Return
    # The box gone, the window takes the next command.
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name '^(提示|错误|确认)$' >/dev/null 2>&1 || break
        sleep 0.05
    done
    if [ "$caption" = 提示 ]; then
        answer issued
    else
        answer "refused $caption"
        cat "$run/varnel.log" "$run/reader.log" >&2
    fi
}

search() {
    click 183 70 # 关闭通讯口
    sleep 0.3
    click 70 70 # 设置通讯口
    for _ in $(seq 100); do
        if grep -q '^CommPort=0' /var/lib/varnel/key.dtu; then
            [ "$(readlink /usr/lib/varnel/key.dtu)" = /var/lib/varnel/key.dtu ] ||
                die "the key file in /usr/lib/varnel is no longer a link"
            answer "port saved"
            return
        fi
        xdotool search --onlyvisible --name '^错误$' >/dev/null 2>&1 && break
        sleep 0.1
    done
    die "the search did not save the port it found in key.dtu"
}

read_back() {
    kill "$varnel"
    wait "$varnel" 2>/dev/null || true
    # The installed tool reads the card with the installation's key files,
    # and lists the journal the program kept of it.
    { cardtool --port 0 && cardtool --journal; } >>"$run/answers" 2>&1 || answer "cardtool failed"
    answer read
}

while read -r command argument <"$run/commands"; do
    case $command in
        issue) issue "$argument" ;;
        search) search ;;
        read) read_back ;;
        quit)
            answer bye
            exit 0
            ;;
        *) die "unknown command $command" ;;
    esac
done
