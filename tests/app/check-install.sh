#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the program
# directory is complete and that the program finds its libraries there.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
dir=$prefix/lib/varnel
for f in varnel libiccrf.so libiccrf_pcsc.so libiccrf_nfc.so librfic.so libvarnel_avi.so com.avi pn532-emu mkkeyfile cardtool; do
    [ -e "$dir/$f" ] || { echo "missing $dir/$f"; exit 1; }
done
[ "$(readlink -f "$prefix/bin/varnel")" = "$(readlink -f "$dir/varnel")" ] || { echo "bin/varnel does not lead to the program"; exit 1; }
grep -qx "Exec=$dir/varnel" "$prefix/share/applications/varnel.desktop" || { echo "desktop entry names another program"; exit 1; }
[ -s "$prefix/share/icons/hicolor/64x64/apps/varnel.png" ] || { echo "no icon"; exit 1; }
# The device libraries resolve to the installed copies, not the build tree.
for lib in libiccrf.so librfic.so; do
    ldd "$dir/varnel" | grep -q "$lib => $dir/$lib" || { echo "$lib not found beside the program"; ldd "$dir/varnel"; exit 1; }
done
# The reader library loads its PC/SC and libnfc modules from its own folder
# when needed and links neither pcsc-lite nor libnfc itself.
if readelf -d "$dir/libiccrf.so" | grep -E 'NEEDED.*(libpcsclite|libnfc)'; then
    echo "libiccrf.so links a backend's library"; exit 1
fi
for module in libiccrf_pcsc.so:libpcsclite libiccrf_nfc.so:libnfc; do
    ldd "$dir/${module%%:*}" | grep -q "${module#*:}" || { echo "${module%%:*} does not link ${module#*:}"; exit 1; }
done
echo "install layout ok"
