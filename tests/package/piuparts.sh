#!/usr/bin/env bash
# piuparts' install and purge test of the package: in a new minimal Debian
# of the machine's own release (debootstrap), the package is installed with
# its dependencies, purged, and the system compared with what it was before:
# no file may be left behind or gone missing. The Debian mirror is the one
# the machine's own apt sources name.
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

# The first source of the release's main component, in either format of apt's
# source lists: one-line (sources.list, *.list) or deb822 (*.sources).
mirror=$(
    {
        cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            awk -v r="$release" '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while ($i !~ /\]$/) i++; if ($2 ~ /^\[/) i++;
                if ($(i + 1) == r) for (j = i + 2; j <= NF; j++) if ($j == "main") print $i }'
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -e "$f" ] || continue
            awk -v r="$release" 'function flush() { if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " r " ") && (" " comps " ") ~ / main /)
                    { split(uris, u, " "); print u[1] } types = suites = comps = uris = "" }
                /^[ \t]*$/ { flush(); next }
                /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
                /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
                /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
                /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
                END { flush() }' "$f"
        done
    } | head -n 1
)
[ -n "$mirror" ] || skip "no apt source of $release main among /etc/apt/sources.list{,.d}; add one"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$(date +%s)
echo "piuparts: install and purge test of $(basename "$deb") on $release from $mirror"
if piuparts --distribution="$release" --mirror="$mirror main" --no-upgrade-test \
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
