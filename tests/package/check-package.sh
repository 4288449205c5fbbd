#!/usr/bin/env bash
# Builds the Debian package and installs it with apt, then checks what an
# installation gives:
# - an upgrade from 1.0 (built from its own tree, commit 10387a4) keeps the
#   data, gives the files 1.0 made to the group, and leaves /opt as it was;
# - the layout: the program directory /usr/lib/varnel, the data directory
#   /var/lib/varnel, the administrator's documents;
# - two operators, one under umask 022 and one under 077, who are only added
#   to the groups varnel and dialout, issue cards in turn through the
#   installed program's windows on the reader emulator, both windows open at
#   once, after the administrator ran cardtool --journal first: every card
#   issued, every row in the journal, every file of the data directory the
#   group's and nobody else's;
# - a configure killed between making the installation key and moving it in
#   place completes on the next one;
# - removal keeps the data; purge takes every file the program makes there
#   (the journal's side files and an interrupted save's temporary file
#   included), and the group only once nobody is in it.
# Then piuparts' install and purge test (tests/package/piuparts.sh).
#
# It installs and removes packages, groups and users, so it runs as root on
# a machine that has no Varnel installation of its own (CI's), and leaves it
# as it found it, also when a step fails:
#   sudo bash tests/package/check-package.sh [varnel_<version>_<arch>.deb [varnel_1.0_<arch>.deb]]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

skip() {
    echo "SKIP: $*"
    exit 0
}
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root: sudo bash tests/package/check-package.sh"
command -v apt-get >/dev/null && command -v dpkg >/dev/null || skip "not a Debian system: no apt-get or dpkg"
present() { dpkg-query -W -f='${Status}\n' varnel 2>/dev/null | grep -qv 'not-installed$'; }
if present; then
    skip "the package varnel is installed on this machine; the check would remove it"
fi
for path in /var/lib/varnel /etc/varnel /usr/lib/varnel /opt/varnel; do
    [ ! -e "$path" ] || skip "$path exists; the check would remove it"
done
! getent group varnel >/dev/null || skip "the group varnel exists; the check would remove it"

deb=${1:-}
if [ -z "$deb" ]; then
    bash scripts/package.sh
    deb=$(ls "$root"/build/package/varnel_*.deb)
fi
deb=$(readlink -f "$deb")
version=$(dpkg-deb -f "$deb" Version)

# The package as 1.0 built it, from that commit's own tree.
old=${2:-}
old_commit=10387a4
work=$(mktemp -d)
chmod 755 "$work" # the operators' sessions live in it
if [ -z "$old" ] && git rev-parse --verify -q "$old_commit^{commit}" >/dev/null; then
    mkdir "$work/varnel-1.0"
    git archive "$old_commit" | tar -x -C "$work/varnel-1.0"
    echo "building the 1.0 package from $old_commit"
    (cd "$work/varnel-1.0" && DEB_BUILD_OPTIONS="nocheck parallel=6" dpkg-buildpackage -b -us -uc >"$work/old-build.log" 2>&1) ||
        { tail -n 30 "$work/old-build.log" >&2; echo "FAIL: the 1.0 package does not build" >&2; exit 1; }
    old=$(ls "$work"/varnel_1.0_*.deb)
fi

apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@" >/dev/null; }
installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 ~ /^.i/ { print $2 }' | sort; }
before=$(mktemp)
installed >"$before"
operators=(varnel-a-$$ varnel-b-$$)
session_pids=()
declare -A run umask_of
opt_before=$(ls -la --time-style=+ /opt 2>/dev/null || echo "no /opt")

cleanup() {
    set +e
    for op in "${operators[@]}"; do
        [ -n "${run[$op]:-}" ] && [ -e "${run[$op]}/pids" ] && kill $(cat "${run[$op]}/pids") 2>/dev/null
    done
    for p in "${session_pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    for op in "${operators[@]}"; do
        getent passwd "$op" >/dev/null && userdel -f "$op"
    done
    present && apt_get purge varnel
    # Whatever apt pulled in for the package goes again.
    extra=$(installed | comm -13 "$before" -)
    [ -z "$extra" ] || apt_get purge $extra
    rm -rf /var/lib/varnel /etc/varnel /usr/lib/varnel /opt/varnel "$work"
    getent group varnel >/dev/null && groupdel varnel
    rm -f "$before"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
mode() { stat -c '%U:%G %a' "$1"; }
data=/var/lib/varnel
prog=/usr/lib/varnel
# Without recommends: pcscd is not needed for a reader on a serial line.
install_deb() { apt_get install --no-install-recommends "$@"; }

# --- An upgrade from 1.0 --------------------------------------------------
if [ -n "$old" ]; then
    install_deb "$old"
    [ -L /opt/varnel/KelvoConfig.ini ] || fail "the 1.0 package does not look like 1.0: $(ls /opt/varnel)"
    printf '[communication]\r\nCommPort=0\r\nbaund=115200\r\n; the operator was here\r\n' >$data/KelvoConfig.ini
    printf '1A2B3C\n' | mkkeyfile --sector 3 --bytes 5AC3 --deskey $data/deskey.hex --output $data/key.dtu >/dev/null
    # 1.0's journal, made by the administrator's first cardtool --journal:
    # root's alone (0644), which shut every operator out.
    cardtool --journal >/dev/null
    [ "$(mode $data/journal.db)" = "root:varnel 644" ] || fail "1.0 made its journal $(mode $data/journal.db)"
    sums=$(cd $data && sha256sum KelvoConfig.ini deskey.hex key.dtu journal.db)
    install_deb "$deb"
    [ "$(dpkg-query -W -f='${Version}' varnel)" = "$version" ] || fail "the upgrade did not install $version"
    [ ! -e /opt/varnel ] || fail "the upgrade left /opt/varnel: $(ls -la /opt/varnel)"
    [ "$(ls -la --time-style=+ /opt 2>/dev/null || echo "no /opt")" = "$opt_before" ] || fail "the upgrade changed /opt"
    [ "$(cd $data && sha256sum KelvoConfig.ini deskey.hex key.dtu journal.db)" = "$sums" ] ||
        fail "the upgrade changed the data"
    for f in KelvoConfig.ini key.dtu journal.db; do
        [ "$(stat -c '%G %a' $data/$f)" = "varnel 660" ] || fail "after the upgrade $f is $(mode $data/$f)"
    done
    [ "$(mode $data/deskey.hex)" = "root:varnel 640" ] || fail "after the upgrade the key is $(mode $data/deskey.hex)"
    [ "$(readlink $prog/KelvoConfig.ini)" = $data/KelvoConfig.ini ] || fail "no link to the settings in $prog"
    echo "upgraded from 1.0: the data kept byte for byte, its files the group's, /usr/lib/varnel in place of /opt/varnel, /opt as it was"
    apt_get purge varnel
    [ ! -e $data ] && ! getent group varnel >/dev/null || fail "purge after the upgrade left $(ls -A $data 2>&1)"
else
    echo "SKIP: the upgrade from 1.0: commit $old_commit is not in this clone (a shallow one?); fetch the whole history or give a 1.0 package as the second argument"
fi

# --- A new installation ---------------------------------------------------
install_deb "$deb"
echo "installed $(basename "$deb")"

files=$(dpkg-query -L varnel)
for command in varnel cardtool mkkeyfile pn532-emu; do
    [ "$(readlink -f "/usr/bin/$command")" = "$prog/$command" ] || fail "/usr/bin/$command does not lead to $prog"
    # The package's list, not man: minimal images leave man pages out.
    grep -qx "/usr/share/man/man1/$command.1.gz" <<<"$files" || fail "no man page for $command"
done
! grep -q '^/opt' <<<"$files" || fail "the package has files in /opt: $(grep '^/opt' <<<"$files")"
! grep -q 'vpcd-card' <<<"$files" || fail "the package holds vpcd-card"
for doc in README.Debian admin-guide.md; do
    grep -q "^/usr/share/doc/varnel/$doc\(\.gz\)\?\$" <<<"$files" || fail "no /usr/share/doc/varnel/$doc"
done
[ -s /usr/share/applications/varnel.desktop ] && [ -s /usr/share/icons/hicolor/64x64/apps/varnel.png ] ||
    fail "no desktop entry or icon"
[ "$(mode $prog)" = "root:root 755" ] || fail "$prog is $(mode $prog)"
[ "$(mode $data)" = "root:varnel 2775" ] || fail "$data is $(mode $data)"
[ "$(mode $data/KelvoConfig.ini)" = "root:varnel 660" ] || fail "the settings are $(mode $data/KelvoConfig.ini)"
[ "$(mode $data/deskey.hex)" = "root:varnel 640" ] || fail "the installation key is $(mode $data/deskey.hex)"
grep -qx '[0-9A-F]\{16\}' $data/deskey.hex || fail "the installation key is not 16 hex digits"
[ "$(readlink $prog/KelvoConfig.ini)" = $data/KelvoConfig.ini ] || fail "the settings in $prog are no link"

# The same package again keeps the settings and the key.
printf '[communication]\r\nCommPort=0\r\nbaund=115200\r\n; the operator was here\r\n' >$data/KelvoConfig.ini
sums=$(cd $data && sha256sum KelvoConfig.ini deskey.hex)
apt_get install --reinstall --no-install-recommends "$deb"
[ "$(cd $data && sha256sum KelvoConfig.ini deskey.hex)" = "$sums" ] || fail "a reinstall changed the settings or the key"

# The administrator: the customer key file (the data directory makes it the
# group's by itself), then a first look at the journal, which makes it.
printf '1A2B3C\n' | (umask 022 && mkkeyfile --sector 3 --bytes 5AC3 --deskey $data/deskey.hex --output $data/key.dtu) >/dev/null
[ "$(mode $data/key.dtu)" = "root:varnel 660" ] || fail "mkkeyfile made the key file $(mode $data/key.dtu)"
cardtool --journal >/dev/null
[ "$(mode $data/journal.db)" = "root:varnel 660" ] || fail "cardtool --journal made the journal $(mode $data/journal.db)"

# Two operators: plain users, added to the groups and nothing else.
umask_of[${operators[0]}]=022
umask_of[${operators[1]}]=077
for op in "${operators[@]}"; do
    run[$op]=$(mktemp -d "$work/run.XXXXXX")
    useradd --no-create-home --home-dir "${run[$op]}" --shell /bin/sh "$op"
    usermod -aG varnel,dialout "$op"
    chown "$op": "${run[$op]}"
done
as_operator() {
    local op=$1
    shift
    runuser -u "$op" -- env -i HOME="${run[$op]}" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}
op=${operators[0]}
as_operator "$op" test ! -w $prog || fail "an operator may write in $prog"
as_operator "$op" test -w $data/KelvoConfig.ini || fail "an operator may not write the settings"
as_operator "$op" test -r $data/deskey.hex || fail "an operator may not read the installation key"
as_operator "$op" test ! -w $data/deskey.hex || fail "an operator may change the installation key"
runuser -u nobody -- test ! -r $data/deskey.hex || fail "a user outside the group reads the installation key"
runuser -u nobody -- test ! -r $data/KelvoConfig.ini || fail "a user outside the group reads the settings"
# Such a user is told which group to join, not that the key is broken.
out=$(runuser -u nobody -- env -i PATH=/usr/bin:/bin cardtool --port 0 2>&1) && fail "cardtool ran for nobody"
grep -q "$prog/deskey.hex cannot be read: permission denied; the group varnel may" <<<"$out" ||
    fail "cardtool as a user outside the group says: $out"
out=$(runuser -u nobody -- env -i PATH=/usr/bin:/bin cardtool --journal 2>&1) && fail "cardtool --journal ran for nobody"
grep -q "$prog/KelvoConfig.ini cannot be read: permission denied; the group varnel may" <<<"$out" ||
    fail "cardtool --journal as a user outside the group says: $out"

# Each operator's session (operator-flow.sh), under that operator's umask.
for op in "${operators[@]}"; do
    mkfifo "${run[$op]}/commands"
    chown "$op": "${run[$op]}/commands"
    as_operator "$op" bash -c "umask ${umask_of[$op]} && exec bash -s -- ${run[$op]}" \
        <"$root/tests/package/operator-flow.sh" >"${run[$op]}/session.log" 2>&1 &
    session_pids+=($!)
done
# Sends a command and waits for its answer (the session's answers grow by
# one line, or more for "read").
ask() {
    local op=$1 want=$2 answers lines
    shift 2
    answers=${run[$op]}/answers
    lines=$( (cat "$answers" 2>/dev/null || true) | wc -l)
    timeout 60 bash -c 'echo "$1" >"$2"' _ "$*" "${run[$op]}/commands" ||
        fail "$op: the session takes no command: $(cat "${run[$op]}/session.log")"
    for _ in $(seq 600); do
        if [ "$( (cat "$answers" 2>/dev/null || true) | wc -l)" -gt "$lines" ] &&
            tail -n 1 "$answers" | grep -q "^$want\$\|^failed\|^refused"; then
            break
        fi
        sleep 0.1
    done
    tail -n 1 "$answers" | grep -qx "$want" ||
        fail "$op: \"$*\" answered $(tail -n 1 "$answers" 2>/dev/null): $(cat "${run[$op]}/session.log")"
}
# In turn, both windows open: A, B, A, B, each card with a number of its own.
numbers=()
for turn in 1 2; do
    for i in 0 1; do
        op=${operators[$i]}
        number=$(printf '00%02X%02X' $((i + 10)) "$turn")
        ask "$op" issued issue "$number"
        numbers+=("$number")
    done
done
echo "two operators (umask 022 and 077) issued ${#numbers[@]} cards in turn: ${numbers[*]}"
op=${operators[0]}
ask "$op" "port saved" search
ask "$op" read read
out=$(cat "${run[$op]}/answers")
grep -q 'card kind: *01 (management card)' <<<"$out" && grep -q 'check byte: *[0-9A-F]\{2\} OK' <<<"$out" ||
    fail "the card read back is no management card: $out"
[ "$(readlink $prog/journal.db)" = $data/journal.db ] || fail "the journal in $prog is no link"
# Every card a row, issued, by the operator who wrote it.
journal=$(cardtool --journal)
for i in 0 1; do
    for turn in 1 2; do
        number=$(printf '%02X%02X' $((i + 10)) "$turn")
        row=$(awk -v n="00 ${number:0:2} ${number:2:2}" 'index($0, n)' <<<"$journal")
        grep -q "${operators[$i]}" <<<"$row" && grep -q issued <<<"$row" ||
            fail "no issued row of card 00 $number by ${operators[$i]}: $journal"
    done
done
echo "the journal holds every card, issued, by the operator who wrote it:"
sed -n '/^serial:/,$p' <<<"$out" | sed '$d'

# While the second operator's window still holds the journal open: every
# file in the data directory is the group's, none is anyone else's.
echo "the data directory while the second window is open:"
listing=$(find $data -mindepth 1 -printf '%m %u:%g %f\n' | sort -k3)
sed 's/^/  /' <<<"$listing"
while read -r m owner name; do
    [ "${owner#*:}" = varnel ] || fail "$name belongs to the group ${owner#*:}"
    [ "$((8#$m & 8#7))" -eq 0 ] || fail "$name is $m: others may use it"
    if [ "$name" = deskey.hex ]; then
        [ "$m $owner" = "640 root:varnel" ] || fail "the installation key is $m $owner"
    else
        [ "$((8#$m & 8#60))" -eq $((8#60)) ] || fail "$name is $m: the group may not read and write it"
    fi
done <<<"$listing"
for f in journal.db-wal journal.db-shm; do
    [ -e "$data/$f" ] || fail "no $f while a window holds the journal"
done

# The second operator's program is killed, as at a power cut of the
# session: it leaves the journal's side files; an interrupted save leaves a
# temporary file of the settings store.
kill -KILL "$(cat "${run[${operators[1]}]}/varnel.pid")"
as_operator "${operators[1]}" mktemp $data/.KelvoConfig.ini.XXXXXX >/dev/null
for op in "${operators[@]}"; do ask "$op" bye quit; done
wait "${session_pids[@]}"
session_pids=()

# A configure killed after mkkeyfile made deskey.hex.new and before it was
# moved in place: the next configure makes the key and completes.
rm $data/deskey.hex
/usr/lib/varnel/mkkeyfile --new-deskey $data/deskey.hex.new >/dev/null
apt_get install --reinstall --no-install-recommends "$deb"
[ "$(mode $data/deskey.hex)" = "root:varnel 640" ] && [ ! -e $data/deskey.hex.new ] ||
    fail "the configure after an interrupted one left $(ls -l $data)"
echo "a configure killed before the key was moved in place completes on the next one"

# Removal keeps the data, the port map and the group.
apt_get remove varnel
[ ! -e $prog ] && [ ! -e /usr/bin/varnel ] || fail "removal left the program"
for f in $data/KelvoConfig.ini $data/deskey.hex $data/key.dtu $data/journal.db /etc/varnel/iccrf.conf; do
    [ -e "$f" ] || fail "removal took $f"
done
getent group varnel >/dev/null || fail "removal took the group"
echo "removed: the data, the port map and the group are kept"

# Purge with every leftover in place and the operators still members: the
# data directory goes, the group stays.
for f in journal.db-wal journal.db-shm; do
    [ -e "$data/$f" ] || fail "the killed program left no $f"
done
ls $data/.KelvoConfig.ini.?????? >/dev/null || fail "no temporary file of the settings store to purge"
apt_get purge varnel
for path in $data /etc/varnel $prog /usr/bin/varnel /usr/share/applications/varnel.desktop; do
    [ ! -e "$path" ] || fail "purge left $path: $(ls -la "$path" 2>&1)"
done
getent group varnel >/dev/null || fail "purge took the group varnel while operators are in it"
echo "purged with the journal's side files and a temporary file in place: all gone; the group, which has members, kept"

# Once nobody is in the group, the next purge takes it.
for op in "${operators[@]}"; do userdel -f "$op"; done
install_deb "$deb"
apt_get purge varnel
! getent group varnel >/dev/null || fail "purge left the group varnel, which nobody is in"
echo "purged with nobody in the group: the group is gone too"

# A file that is not the program's survives a purge, and so does its group.
install_deb "$deb"
echo kept >$data/notes.txt
apt_get purge varnel
[ "$(ls -A $data)" = notes.txt ] || fail "purge with a foreign file left: $(ls -A $data)"
getent group varnel >/dev/null || fail "purge took the group of a file it kept"
echo "purged with a foreign file: only that file and its group are kept"
rm -rf $data
groupdel varnel

bash "$root/tests/package/piuparts.sh" "$deb"
