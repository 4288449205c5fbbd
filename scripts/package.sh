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
