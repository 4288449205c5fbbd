#!/usr/bin/env bash
# Builds the Debian package from a clean copy of the tree into build/package/
# with Debian's own tooling, then checks it with lintian:
#   bash scripts/package.sh        ->  build/package/varnel_<version>_<arch>.deb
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

# The build group of install-deps.sh is what the program needs to build, so
# each of its packages must be a build dependency of the package as well
# (build-essential is implied, git only fetches the tree).
build_deps=$(sed -n '/^ *# build/,/^ *# /{/^ *#/d;p}' scripts/install-deps.sh | xargs -n1 | grep -vx 'build-essential\|git' || true)
declared=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' debian/control | sed 's/^Build-Depends://; /^[A-Z]/d' | tr ',' '\n' |
    sed 's/(.*)//; s/ //g; /^$/d')
missing=$(comm -23 <(sort -u <<<"$build_deps") <(sort -u <<<"$declared"))
if [ -n "$missing" ]; then
    echo "package.sh: debian/control's Build-Depends lacks what scripts/install-deps.sh builds with:" $missing >&2
    exit 1
fi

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

(cd "$src" && DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-nocheck parallel=4} dpkg-buildpackage -b -us -uc)
rm -rf "$src"

deb=$(ls "$out"/varnel_"$version"_*.deb)
lintian --fail-on error --info "$out"/varnel_"$version"_*.changes
echo "Package: $deb"
