#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the program
# directory is complete and that the program finds its libraries there.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
dir=$prefix/lib/varnel
for f in varnel libiccrf.so librfic.so libvarnel_avi.so com.avi pn532-emu vpcd-card mkkeyfile cardtool; do
    [ -e "$dir/$f" ] || { echo "missing $dir/$f"; exit 1; }
done
for f in varnel cardtool mkkeyfile pn532-emu; do
    [ "$(readlink -f "$prefix/bin/$f")" = "$(readlink -f "$dir/$f")" ] || { echo "bin/$f does not lead to $dir/$f"; exit 1; }
    [ -s "$prefix/share/man/man1/$f.1" ] || { echo "no man page for $f"; exit 1; }
done
grep -qx "Exec=$dir/varnel" "$prefix/share/applications/varnel.desktop" || { echo "desktop entry names another program"; exit 1; }
[ -s "$prefix/share/icons/hicolor/64x64/apps/varnel.png" ] || { echo "no icon"; exit 1; }
# The device libraries resolve to the installed copies, not the build tree.
# (ldd's list is taken whole first: grep -q ends at the first match, and with
# pipefail the pipe that this cuts short would count as a failure.)
libs=$(ldd "$dir/varnel")
for lib in libiccrf.so librfic.so; do
    grep -q "$lib => $dir/$lib" <<<"$libs" || { echo "$lib not found beside the program"; echo "$libs"; exit 1; }
done
echo "install layout ok"
