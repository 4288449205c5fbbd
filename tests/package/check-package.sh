#!/usr/bin/env bash
# Builds the Debian package and installs it with apt, then checks what an
# installation gives: an operator who is only added to the groups varnel and
# dialout issues a card through the installed program's window on the reader
# emulator and reads it back with the installed cardtool; a reinstall keeps
# the settings and the installation key; removal keeps the data, purge takes
# away what the package made and nothing else.
#
# It installs and removes a package, a group and a user, so it runs as root on
# a machine that has no Varnel installation of its own (CI's), and leaves it
# as it found it, also when a step fails:
#   sudo bash tests/package/check-package.sh [varnel_<version>_<arch>.deb]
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
for path in /var/lib/varnel /etc/varnel /opt/varnel; do
    [ ! -e "$path" ] || skip "$path exists; the check would remove it"
done
! getent group varnel >/dev/null || skip "the group varnel exists; the check would remove it"

deb=${1:-}
if [ -z "$deb" ]; then
    bash scripts/package.sh
    deb=$(ls "$root"/build/package/varnel_*.deb)
fi
deb=$(readlink -f "$deb")

apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@" >/dev/null; }
installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 ~ /^.i/ { print $2 }' | sort; }
before=$(mktemp)
installed >"$before"
operator=varnel-check-$$
home=$(mktemp -d)

cleanup() {
    set +e
    getent passwd "$operator" >/dev/null && userdel -f "$operator"
    rm -rf "$home"
    present && apt_get purge varnel
    # Whatever apt pulled in for the package goes again.
    extra=$(installed | comm -13 "$before" -)
    [ -z "$extra" ] || apt_get purge $extra
    rm -rf /var/lib/varnel /etc/varnel /opt/varnel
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

# Without recommends: pcscd is not needed for a reader on a serial line.
apt_get install --no-install-recommends "$deb"
echo "installed $(basename "$deb")"

files=$(dpkg-query -L varnel)
for command in varnel cardtool mkkeyfile pn532-emu; do
    [ "$(readlink -f "/usr/bin/$command")" = "/opt/varnel/$command" ] || fail "/usr/bin/$command does not lead to /opt/varnel"
    # The package's list, not man: minimal images leave man pages out.
    grep -qx "/usr/share/man/man1/$command.1.gz" <<<"$files" || fail "no man page for $command"
done
[ -s /usr/share/applications/varnel.desktop ] && [ -s /usr/share/icons/hicolor/64x64/apps/varnel.png ] ||
    fail "no desktop entry or icon"
[ "$(mode /opt/varnel)" = "root:root 755" ] || fail "/opt/varnel is $(mode /opt/varnel)"
[ "$(mode $data)" = "root:varnel 2775" ] || fail "$data is $(mode $data)"
[ "$(mode $data/KelvoConfig.ini)" = "root:varnel 664" ] || fail "the settings are $(mode $data/KelvoConfig.ini)"
[ "$(mode $data/deskey.hex)" = "root:varnel 640" ] || fail "the installation key is $(mode $data/deskey.hex)"
grep -qx '[0-9A-F]\{16\}' $data/deskey.hex || fail "the installation key is not 16 hex digits"
[ "$(readlink /opt/varnel/KelvoConfig.ini)" = $data/KelvoConfig.ini ] || fail "the settings in /opt/varnel are no link"

# An upgrade, or the same package again, keeps the settings and the key.
printf '[communication]\r\nCommPort=0\r\nbaund=115200\r\n; the operator was here\r\n' >$data/KelvoConfig.ini
sums=$(cd $data && sha256sum KelvoConfig.ini deskey.hex)
apt_get install --reinstall --no-install-recommends "$deb"
[ "$(cd $data && sha256sum KelvoConfig.ini deskey.hex)" = "$sums" ] || fail "a reinstall changed the settings or the key"

# The installation's customer key file, made by the administrator.
printf '1A2B3C\n' | mkkeyfile --sector 3 --bytes 5AC3 --deskey $data/deskey.hex --output $data/key.dtu >/dev/null
chmod 0660 $data/key.dtu

# The operator: a plain user, added to the groups and nothing else.
useradd --no-create-home --home-dir "$home" --shell /bin/sh "$operator"
usermod -aG varnel,dialout "$operator"
chown "$operator": "$home"
as_operator() { runuser -u "$operator" -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }
as_operator test ! -w /opt/varnel || fail "an operator may write in /opt/varnel"
as_operator test -w $data/KelvoConfig.ini || fail "an operator may not write the settings"
as_operator test -r $data/deskey.hex || fail "an operator may not read the installation key"
runuser -u nobody -- test ! -r $data/deskey.hex || fail "a user outside the group reads the installation key"

out=$(as_operator timeout 120 bash -s -- "$home" <"$root/tests/package/operator-flow.sh" 2>&1) ||
    fail "the operator's run failed: $out"
grep -qx issued <<<"$out" && grep -q 'card kind: *01 (management card)' <<<"$out" &&
    grep -q 'check byte: *[0-9A-F]\{2\} OK' <<<"$out" || fail "the card read back is no management card: $out"
grep -qx 'port saved' <<<"$out" || fail "the search did not save the port: $out"
[ "$(mode $data/key.dtu)" = "root:varnel 660" ] || fail "saving the port left the key file $(mode $data/key.dtu)"
# The journal, made by the operator's program through the link, in the group.
[ "$(stat -c %G $data/journal.db 2>/dev/null)" = varnel ] && [ -L /opt/varnel/journal.db ] ||
    fail "no journal in $data, or it is not the group's: $(ls -l $data)"
grep -q 'issued' <<<"$(sed -n '/^serial:/,$p' <<<"$out" | sed '1,/^check byte:/d')" ||
    fail "cardtool --journal does not list the card issued: $out"
echo "an operator issued a card through the window, read it back, saved the port the search found and listed the journal:"
sed -n '/^serial:/,$p' <<<"$out"
userdel "$operator"

# Removal keeps the data, the port map and the group.
apt_get remove varnel
[ ! -e /opt/varnel ] && [ ! -e /usr/bin/varnel ] || fail "removal left the program"
for f in $data/KelvoConfig.ini $data/deskey.hex $data/key.dtu $data/journal.db /etc/varnel/iccrf.conf; do
    [ -e "$f" ] || fail "removal took $f"
done
getent group varnel >/dev/null || fail "removal took the group"
echo "removed: the data, the port map and the group are kept"

# Purge takes the data, the port map and the group.
apt_get purge varnel
for path in $data /etc/varnel /opt/varnel /usr/bin/varnel /usr/share/applications/varnel.desktop; do
    [ ! -e "$path" ] || fail "purge left $path"
done
! getent group varnel >/dev/null || fail "purge left the group varnel"
echo "purged: nothing of the package is left"

# A file that is not the program's survives a purge, and so does its group.
apt_get install --no-install-recommends "$deb"
echo kept >$data/notes.txt
apt_get purge varnel
[ "$(ls -A $data)" = notes.txt ] || fail "purge with a foreign file left: $(ls -A $data)"
getent group varnel >/dev/null || fail "purge took the group of a file it kept"
echo "purged with a foreign file: only that file and its group are kept"
