#!/usr/bin/env bash
# Builds the Debian package from a clean copy of the tree into build/package/
# with Debian's own tooling, then checks it with lintian:
#   bash scripts/package.sh        ->  build/package/varnel_<version>~deb<N>_<arch>.deb
# A package links to the libraries of the release it is built on (FFmpeg's
# differ between Debian 12 and 13), so each release gets one of its own,
# built there: <version>~deb12 on Debian 12, ~deb13 on 13. apt orders them
# 1.0 < 1.1~deb12 < 1.1~deb13 < 1.1, so an upgrade of the system from 12 to
# 13 takes the package of 13.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
project=$(sed -n 's/^project(Varnel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ "$version" != "$project" ]; then
    echo "package.sh: debian/changelog says $version, CMakeLists.txt says $project" >&2
    exit 1
fi

# install-deps.sh lists what the program builds with and what it needs to
# run: each of the first must be a build dependency in debian/control (but
# build-essential, which is implied, and git, which only fetches the tree),
# each of the second a dependency or recommendation of the package built,
# whether declared or found by dpkg-shlibdeps.
group() { sed -n "/^ *# $1/,/^ *[#)]/{/^ *[#)]/d;p}" scripts/install-deps.sh | xargs -n1 | grep -vx 'build-essential\|git' || true; }
names() { tr ',|' '\n\n' | sed 's/(.*)//; s/ //g; /^$/d'; }
require() {
    local missing
    missing=$(comm -23 <(group "$1" | sort -u) <(names <<<"$3" | sort -u))
    if [ -n "$missing" ]; then
        echo "package.sh: scripts/install-deps.sh lists under \"$1\" what $2 lacks:" $missing >&2
        exit 1
    fi
}
require build "debian/control's Build-Depends" "$(awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
    /^[A-Za-z-]+:/ { on = 0 } on' debian/control)"

# The release's suffix: Debian's own version number (12, 13) from
# os-release; none where the release has no number (testing, unstable).
. /etc/os-release
release_version=$version
case "${VERSION_ID:-}" in
'' | *[!0-9]*) ;;
*) release_version=$version~deb$VERSION_ID ;;
esac

out=$root/build/package
src=$out/varnel-$version
rm -rf "$out"
mkdir -p "$src"
# The files of the tree as they stand, without build output or ignored files.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
        tar --null -T - -cf - | tar -xf - -C "$src"
else
    tar --exclude=./build --exclude=./demo -cf - . | tar -xf - -C "$src"
fi

if [ "$release_version" != "$version" ]; then
    # An entry of the release's own on top of the copy's changelog, dated a
    # second after the one below (a newer entry has a newer date; the same
    # tree builds the same package).
    stamp=$(($(dpkg-parsechangelog -l debian/changelog -S Timestamp) + 1))
    {
        echo "varnel ($release_version) ${VERSION_CODENAME:-unstable}; urgency=medium"
        echo
        echo "  * Built for Debian $VERSION_ID (${VERSION_CODENAME:-})."
        echo
        echo " -- $(dpkg-parsechangelog -l debian/changelog -S Maintainer)  $(LC_ALL=C date -u -R -d "@$stamp")"
        echo
        cat debian/changelog
    } >"$src/debian/changelog"
fi
(cd "$src" && DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-nocheck parallel=4} dpkg-buildpackage -b -us -uc)
rm -rf "$src"

deb=$(ls "$out"/varnel_"$release_version"_*.deb)
require run "the package's Depends and Recommends" "$(dpkg-deb -f "$deb" Depends), $(dpkg-deb -f "$deb" Recommends)"
lintian --fail-on error --info "$out"/varnel_"$release_version"_*.changes
echo "Package: $deb"
