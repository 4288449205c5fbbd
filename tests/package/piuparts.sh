#!/usr/bin/env bash
# piuparts' install and purge test of the package: in a new minimal Debian
# of the machine's own release (debootstrap), the package is installed with
# its dependencies, purged, and the system compared with what it was before:
# no file may be left behind or gone missing. The Debian mirror, with the
# release's updates and security suites, is the one the machine's own apt
# sources name.
#   sudo bash tests/package/piuparts.sh build/package/varnel_<version>_<arch>.deb
# Skips, saying what to do, where it cannot run (not root, piuparts or
# debootstrap missing, no Debian mirror among the apt sources).
set -euo pipefail

skip() {
    echo "SKIP: piuparts: $*"
    exit 0
}
deb=$(readlink -f "$1")
[ "$(id -u)" -eq 0 ] || skip "needs root (it builds a chroot): sudo bash tests/package/piuparts.sh $1"
command -v piuparts >/dev/null && command -v debootstrap >/dev/null ||
    skip "install piuparts and debootstrap (bash scripts/install-deps.sh does)"
. /etc/os-release
release=${VERSION_CODENAME:-}
[ -n "$release" ] || skip "/etc/os-release names no release"

mirror=$(bash "$(dirname "$0")/../../scripts/apt-mirror.sh" "$release")
[ -n "$mirror" ] || skip "no apt source of $release main among /etc/apt/sources.list{,.d}; add one"

# The release's updates and security suites too, where the sources name
# them: the package was built against the machine's libraries, which may be
# newer there than in the release as it came out.
extra=()
for suite in "$release-updates" "$release-security"; do
    uri=$(bash "$(dirname "$0")/../../scripts/apt-mirror.sh" "$suite")
    [ -z "$uri" ] || extra+=(--extra-repo="deb $uri $suite main")
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$(date +%s)
echo "piuparts: install and purge test of $(basename "$deb") on $release from $mirror"
if piuparts --distribution="$release" --mirror="$mirror main" "${extra[@]}" --no-upgrade-test \
    --tmpdir="$work" --log-file="$work/piuparts.log" "$deb" >/dev/null 2>&1; then
    verdict=PASS
else
    verdict=FAIL
fi
grep -E '(ERROR|FAIL|PASS):' "$work/piuparts.log" | tail -n 20 || true
echo "piuparts: $verdict in $(($(date +%s) - start)) s"
if [ "$verdict" != PASS ]; then
    tail -n 60 "$work/piuparts.log" >&2
    exit 1
fi
