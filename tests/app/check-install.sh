#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the program
# directory is complete and that the program finds its libraries there.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
# The test reader is a component of its own, which the program directory
# lacks until asked for.
[ ! -e "$prefix/lib/varnel/vpcd-card" ] || { echo "vpcd-card installed without its component"; exit 1; }
cmake --install "$build" --prefix "$prefix" --component testtools >/dev/null
dir=$prefix/lib/varnel
for f in varnel libiccrf.so libiccrf_pcsc.so libiccrf_nfc.so librfic.so libvarnel_avi.so libvarnel_odbc.so com.avi pn532-emu vpcd-card mkkeyfile cardtool; do
    [ -e "$dir/$f" ] || { echo "missing $dir/$f"; exit 1; }
done
for f in varnel cardtool mkkeyfile pn532-emu; do
    [ "$(readlink -f "$prefix/bin/$f")" = "$(readlink -f "$dir/$f")" ] || { echo "bin/$f does not lead to $dir/$f"; exit 1; }
    [ -s "$prefix/share/man/man1/$f.1" ] || { echo "no man page for $f"; exit 1; }
done
grep -qx "Exec=$dir/varnel" "$prefix/share/applications/varnel.desktop" || { echo "desktop entry names another program"; exit 1; }
[ -s "$prefix/share/icons/hicolor/64x64/apps/varnel.png" ] || { echo "no icon"; exit 1; }
# Each list is taken whole first: grep -q stops reading at its first match,
# and with pipefail an ldd cut short would count as a failure.
program_libs=$(ldd "$dir/varnel")
module_libs=$(ldd "$dir/libvarnel_odbc.so")
# The device libraries resolve to the installed copies, not the build tree.
for lib in libiccrf.so librfic.so; do
    grep -q "$lib => $dir/$lib" <<<"$program_libs" || { echo "$lib not found beside the program"; echo "$program_libs"; exit 1; }
done
# The driver manager comes with the database module, not with the program.
grep -q 'libodbc\.so' <<<"$module_libs" || { echo "libvarnel_odbc.so is not linked with libodbc"; exit 1; }
if grep -q 'libodbc\.so' <<<"$program_libs"; then
    echo "the program loads libodbc at start"
    exit 1
fi
# The reader library loads its PC/SC and libnfc modules from its own folder
# when needed and links neither pcsc-lite nor libnfc itself.
reader_needs=$(readelf -d "$dir/libiccrf.so")
if grep -E 'NEEDED.*(libpcsclite|libnfc)' <<<"$reader_needs"; then
    echo "libiccrf.so links a backend's library"; exit 1
fi
for module in libiccrf_pcsc.so:libpcsclite libiccrf_nfc.so:libnfc; do
    module_needs=$(ldd "$dir/${module%%:*}")
    grep -q "${module#*:}" <<<"$module_needs" || { echo "${module%%:*} does not link ${module#*:}"; exit 1; }
done
echo "install layout ok"
