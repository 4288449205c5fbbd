#!/usr/bin/env bash
# Builds Varnel for 64-bit Windows on Debian 12 and its installer
# build/windows/Varnel-<version>-setup.exe.
#
# Qt, libgpg-error, libgcrypt, FFmpeg and the SQLite ODBC driver are
# cross-built from Debian's own source packages (apt-get source) with Debian's
# mingw-w64 compilers, once, into a cache outside the clone:
# ${VARNEL_WINDOWS_CACHE:-$HOME/.cache/varnel-windows}. Each library's build is
# keyed on its source version, its flags, the compiler and this recipe, and is
# reused while the key holds. Nothing but Debian packages is downloaded.
#
#   bash scripts/windows.sh            the libraries (when not cached), Varnel, the installer
#   bash scripts/windows.sh --libs     only the cross-built libraries
#   bash scripts/windows.sh --no-deps  skips scripts/install-deps.sh --windows
#   bash scripts/windows.sh --test     then runs the Windows build's tests
#                                      under Wine (ctest --preset windows)
#   bash scripts/windows.sh --debian13 [args]
#                                      all of it in the Debian 13 system of
#                                      scripts/debian13.sh (root): its
#                                      compilers, sources and Wine 10, with a
#                                      cache of its own (see below)
#
# VARNEL_WINDOWS_JOBS (default 6) sets the parallel jobs of Varnel's build,
# VARNEL_WINDOWS_QT_JOBS (default 8) those of the one-off Qt build.
set -euo pipefail
shopt -s inherit_errexit

# --debian13: the Debian 13 system sees the tree and nothing else of this
# machine that lasts, so the cache of its cross-built libraries,
# ${VARNEL_WINDOWS13_CACHE:-$HOME/.cache/varnel-windows-debian13}, goes in
# as hard links in build-windows-cache/ of the tree (ignored by git) and
# comes back from there when the run ends, whichever way it ends.
in_debian13() {
    local host_cache=${VARNEL_WINDOWS13_CACHE:-$HOME/.cache/varnel-windows-debian13}
    local carrier=$repo/build-windows-cache status=0
    mkdir -p "$host_cache"
    exec 8>"$host_cache.lock"
    flock 8
    rm -rf "$carrier"
    mkdir -p "$carrier"
    # Hard links where both are on one file system, a copy where not.
    cp -al "$host_cache/." "$carrier/" 2>/dev/null || cp -a "$host_cache/." "$carrier/"
    bash scripts/debian13.sh run -- env VARNEL_WINDOWS_CACHE="$carrier" \
        ${VARNEL_WINDOWS_JOBS:+VARNEL_WINDOWS_JOBS=$VARNEL_WINDOWS_JOBS} \
        ${VARNEL_WINDOWS_QT_JOBS:+VARNEL_WINDOWS_QT_JOBS=$VARNEL_WINDOWS_QT_JOBS} ${CI:+CI=$CI} \
        bash scripts/windows.sh --no-deps "$@" || status=$?
    rm -rf "$host_cache.old"
    mv "$host_cache" "$host_cache.old"
    mv "$carrier" "$host_cache"
    rm -rf "$host_cache.old"
    flock -u 8
    return "$status"
}

# The whole script is read before it runs (and it exits on the line that
# runs it): editing it never disturbs a build.
main() {
cd "$(dirname "$0")/.."
repo=$PWD

only_libs=false
run_tests=false
install_deps=true
if [ "${1:-}" = --debian13 ]; then
    shift
    in_debian13 "$@"
    return
fi
for arg in "$@"; do
    case $arg in
        --libs) only_libs=true ;;
        --no-deps) install_deps=false ;;
        --test) run_tests=true ;;
        *) echo "windows.sh: unknown argument $arg" >&2; exit 2 ;;
    esac
done

$install_deps && bash scripts/install-deps.sh --windows

cache=${VARNEL_WINDOWS_CACHE:-$HOME/.cache/varnel-windows}
jobs=${VARNEL_WINDOWS_JOBS:-6}
qt_jobs=${VARNEL_WINDOWS_QT_JOBS:-8}
triple=x86_64-w64-mingw32
mkdir -p "$cache"
# One build of the cache at a time; a second run waits and then reuses it.
exec 9>"$cache/.lock"
flock 9

toolchain=$repo/cmake/windows-toolchain.cmake
compiler_id=$($triple-g++-posix --version | head -1)

# --- Debian source packages ------------------------------------------------
# apt-get source needs deb-src entries. Where the machine has none, a private
# apt directory in the cache gets the machine's own deb entries as deb-src.
apt_opts=()
setup_apt() {
    [ ${#apt_opts[@]} -gt 0 ] && return
    if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        apt_opts=(-o APT::Get::Only-Source=false)
        return
    fi
    local dir=$cache/apt
    mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial"
    rm -f "$dir/sources.list.d/"*
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] || continue
        sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$dir/sources.list.d/$(basename "$f")"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$f" ] || continue
        sed -nE 's/^deb[[:space:]]+/deb-src /p' "$f" >"$dir/sources.list.d/$(basename "$f")"
    done
    apt_opts=(-o APT::Sandbox::User="$(id -un)" -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$dir/sources.list.d"
        -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache")
    apt-get "${apt_opts[@]}" -o DPkg::Lock::Timeout=600 update >/dev/null
}

# The source version of a package as apt would install it (a binary-only
# rebuild's "+bN" is not part of the source's).
candidate() {
    apt-cache policy "$1" | sed -nE 's/^  Candidate: (.*)/\1/p' | sed -E 's/\+b[0-9]+$//'
}

# fetch <source package> <version>: unpacks the Debian source (with its
# patches) into $cache/src/<package>-<version> and prints that directory.
fetch() {
    local pkg=$1 version=$2 dir=$cache/src/$1-${2#*:}
    if [ ! -f "$dir/.unpacked" ]; then
        setup_apt
        rm -rf "$dir" "$cache/src/dl-$pkg"
        mkdir -p "$cache/src/dl-$pkg"
        (cd "$cache/src/dl-$pkg" && apt-get "${apt_opts[@]}" source -q "$pkg=$version" >&2)
        mv "$(find "$cache/src/dl-$pkg" -mindepth 1 -maxdepth 1 -type d | head -1)" "$dir"
        rm -rf "$cache/src/dl-$pkg"
        touch "$dir/.unpacked"
    fi
    echo "$dir"
}

# key <name> <text...>: a short hash over the text, the compiler and the
# recipe of that library in this script (the function build_<name>).
key() {
    local name=$1
    shift
    { printf '%s\n' "$@" "$compiler_id"; declare -f "build_$name"; } | sha256sum | cut -c1-16
}

# --- Qt ----------------------------------------------------------------------
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
qt_flags=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    # Without OpenGL; dynamic GL must go too, or the Windows platform plugin
    # still wants the GL headers.
    -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF
    # Tablet events need wintab.h, which mingw-w64 lacks.
    -DFEATURE_tabletevent=OFF
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
)
build_qt() {
    local src
    src=$(fetch qt6-base "$qt_version")
    rm -rf "$cache/work/qt"
    # The host's Qt of the same version supplies moc, rcc and uic.
    cmake -G Ninja -S "$src" -B "$cache/work/qt" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_INSTALL_PREFIX="$1" "${qt_flags[@]}" >"$cache/work/qt.log"
    cmake --build "$cache/work/qt" -j "$qt_jobs" >>"$cache/work/qt.log"
    cmake --install "$cache/work/qt" >>"$cache/work/qt.log"
    rm -rf "$cache/work/qt"
}

# --- libgpg-error and libgcrypt ------------------------------------------------
gpgerror_version=$(candidate libgpg-error0)
gcrypt_version=$(candidate libgcrypt20)
autotools_cross=(--host=$triple --enable-static --disable-shared --disable-doc --disable-tests)
build_gcrypt() {
    local src
    rm -rf "$cache/work/gcrypt"
    mkdir -p "$cache/work/gcrypt/gpg-error" "$cache/work/gcrypt/gcrypt"
    src=$(fetch libgpg-error "$gpgerror_version")
    (cd "$cache/work/gcrypt/gpg-error" && "$src/configure" "${autotools_cross[@]}" --prefix="$1" \
        --disable-nls --disable-languages --enable-install-gpg-error-config && make -j "$jobs" && make install) >"$cache/work/gcrypt.log"
    src=$(fetch libgcrypt20 "$gcrypt_version")
    (cd "$cache/work/gcrypt/gcrypt" && "$src/configure" "${autotools_cross[@]}" --prefix="$1" \
        --with-libgpg-error-prefix="$1" --disable-asm --disable-padlock-support \
        && make -j "$jobs" && make install) >>"$cache/work/gcrypt.log"
    rm -rf "$cache/work/gcrypt"
}

# --- FFmpeg: only what reads com.avi (the AVI demuxer and the clip's codecs) ---
ffmpeg_version=$(candidate libavcodec-dev)
ffmpeg_flags=(
    --disable-everything --disable-programs --disable-doc --disable-network
    --disable-autodetect --disable-x86asm --disable-debug
    --enable-demuxer=avi --enable-protocol=file
    --enable-decoder=rawvideo,msrle,msvideo1,rle8,bmp,mjpeg,cinepak
    --enable-swscale --disable-avdevice --disable-avfilter --disable-swresample
)
build_ffmpeg() {
    local src
    src=$(fetch ffmpeg "$ffmpeg_version")
    rm -rf "$cache/work/ffmpeg"
    mkdir -p "$cache/work/ffmpeg"
    (cd "$cache/work/ffmpeg" && "$src/configure" --prefix="$1" --enable-cross-compile \
        --target-os=mingw32 --arch=x86_64 --cross-prefix=$triple- \
        --cc=$triple-gcc-posix --cxx=$triple-g++-posix \
        --enable-shared --disable-static "${ffmpeg_flags[@]}" \
        && make -j "$jobs" && make install) >"$cache/work/ffmpeg.log"
    rm -rf "$cache/work/ffmpeg"
}

# --- The SQLite ODBC driver, for the journal's journal.db -------------------
# Debian's sqlite3 source has no amalgamation: it is made on the host (it is
# the same C file for every system), then compiled into the driver.
sqlite_version=$(candidate libsqlite3-0)
sqliteodbc_version=$(candidate libsqliteodbc)
sqlite_flags=(-O2 -DNDEBUG=1 -DSQLITE_ENABLE_COLUMN_METADATA=1 -DSQLITE_THREADSAFE=1 -DSQLITE_OS_WIN=1 -DSQLITE_DLL=1)
sqliteodbc_flags=(
    -O2 -DNDEBUG=1 -DHAVE_LONG_LONG=1 -DHAVE_SQLROWOFFSET=1 -DHAVE_SQLLEN=1 -DHAVE_SQLULEN=1
    -DHAVE_SQLROWCOUNT=1 -DHAVE_SQLSETPOSIROW=1 -DPTRDIFF_T=ptrdiff_t
    -DHAVE_SQLITE3COLUMNTABLENAME=1 -DHAVE_SQLITE3COLUMNDATABASENAME=1 -DHAVE_SQLITE3COLUMNORIGINNAME=1
    -DHAVE_SQLITE3LOADEXTENSION=1 -DHAVE_SQLITE3PREPAREV2=1 -DHAVE_SQLITE3VFS=1 -DHAVE_SQLITE3PROFILE=1
    -DHAVE_SQLITE3CLOSEV2=1 -DHAVE_SQLITE3STRNICMP=1 -DHAVE_SQLITE3TABLECOLUMNMETADATA=1
    # The driver's own shell entry needs the shell's sources, which the driver does not need.
    -DWITHOUT_SHELL=1
)
build_sqliteodbc() {
    local sqlite odbc work=$cache/work/sqliteodbc
    rm -rf "$work"
    mkdir -p "$work/a10n" "$1/bin"
    sqlite=$(fetch sqlite3 "$sqlite_version")
    odbc=$(fetch sqliteodbc "$sqliteodbc_version")
    (cd "$work/a10n" && "$sqlite/configure" && make -j "$jobs" sqlite3.c) >"$cache/work/sqliteodbc.log" 2>&1
    local version version_c
    version=$(cat "$odbc/VERSION")
    version_c=$(echo "$version" | sed -E 's/([0-9]+)[.]([0-9]+).*/\1,\2/')
    sed -e "s/--VERS_C--/$version_c/g" -e "s/--VERS--/$version/g" <"$odbc/resource.h.in" >"$work/resource3.h"
    cp "$work/a10n/sqlite3.h" "$work/a10n/sqlite3ext.h" "$work/"
    (
        cd "$work"
        $triple-gcc-posix "${sqlite_flags[@]}" -c -o sqlite3.o a10n/sqlite3.c
        $triple-gcc-posix "${sqliteodbc_flags[@]}" -DDRIVER_VER_INFO=\""$version"\" -I. -c -o sqlite3odbc.o \
            "$odbc/sqlite3odbc.c"
        $triple-windres -I. -I"$odbc" -o sqlite3odbcres.o "$odbc/sqlite3odbc.rc"
        $triple-gcc-posix -shared -Wl,--kill-at -o "$1/bin/sqlite3odbc.dll" sqlite3odbc.o sqlite3odbcres.o sqlite3.o \
            -lodbc32 -lodbccp32 -lgdi32 -lcomdlg32 -ladvapi32 -lshell32 -luser32 -lkernel32
        $triple-strip "$1/bin/sqlite3odbc.dll"
    ) >>"$cache/work/sqliteodbc.log" 2>&1
    cp "$odbc/license.terms" "$1/sqliteodbc-license.terms"
    rm -rf "$work"
}

# --- GoogleTest, for the tests of the Windows build under Wine ----------------
gtest_version=$(candidate libgtest-dev)
gtest_flags=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON)
build_gtest() {
    local src
    src=$(fetch googletest "$gtest_version")
    rm -rf "$cache/work/gtest"
    cmake -G Ninja -S "$src" -B "$cache/work/gtest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_INSTALL_PREFIX="$1" "${gtest_flags[@]}" >"$cache/work/gtest.log"
    cmake --build "$cache/work/gtest" -j "$jobs" >>"$cache/work/gtest.log"
    cmake --install "$cache/work/gtest" >>"$cache/work/gtest.log"
    rm -rf "$cache/work/gtest"
}

# cached <name> <version...>: builds library <name> into the cache unless a
# build under the same key is there, and prints its prefix.
cached() {
    local name=$1
    shift
    local k prefix
    k=$(key "$name" "$@")
    prefix=$cache/$name-$k
    if [ ! -f "$prefix/.complete" ]; then
        echo "windows.sh: building $name ($*) into $prefix (log: $cache/work/$name.log)" >&2
        local start=$SECONDS
        rm -rf "$prefix"
        mkdir -p "$cache/work"
        "build_$name" "$prefix"
        touch "$prefix/.complete"
        echo "windows.sh: $name built in $((SECONDS - start)) s" >&2
        # Earlier builds of the same library under other keys are stale.
        find "$cache" -maxdepth 1 -name "$name-*" ! -name "$name-$k" -exec rm -rf {} +
    fi
    echo "$prefix"
}

qt_prefix=$(cached qt "$qt_version" "${qt_flags[*]}" "$(sha256sum <"$toolchain")")
gcrypt_prefix=$(cached gcrypt "$gpgerror_version" "$gcrypt_version" "${autotools_cross[*]}")
ffmpeg_prefix=$(cached ffmpeg "$ffmpeg_version" "${ffmpeg_flags[*]}")
sqliteodbc_prefix=$(cached sqliteodbc "$sqlite_version" "$sqliteodbc_version" "${sqlite_flags[*]}" \
    "${sqliteodbc_flags[*]}")
gtest_prefix=$(cached gtest "$gtest_version" "${gtest_flags[*]}" "$(sha256sum <"$toolchain")")
printf '%s\n' "$qt_prefix" "$gcrypt_prefix" "$ffmpeg_prefix" "$sqliteodbc_prefix" "$gtest_prefix" >"$cache/prefixes"
flock -u 9
$only_libs && exit 0

# licences <folder>: the copyright and licence terms of every library the
# installer ships, from the Debian sources they were built from (and the
# full texts of the common licences those name), and of the compilers'
# runtime libraries.
licences() {
    local dir=$1 pkg
    mkdir -p "$dir"
    cp "$(fetch qt6-base "$qt_version")/debian/copyright" "$dir/qt6-base.copyright"
    cp "$(fetch libgpg-error "$gpgerror_version")/debian/copyright" "$dir/libgpg-error.copyright"
    cp "$(fetch libgcrypt20 "$gcrypt_version")/debian/copyright" "$dir/libgcrypt.copyright"
    cp "$(fetch ffmpeg "$ffmpeg_version")/debian/copyright" "$dir/ffmpeg.copyright"
    cp "$(fetch sqlite3 "$sqlite_version")/debian/copyright" "$dir/sqlite3.copyright"
    cp "$(fetch sqliteodbc "$sqliteodbc_version")/debian/copyright" "$dir/sqliteodbc.copyright"
    cp "$sqliteodbc_prefix/sqliteodbc-license.terms" "$dir/sqliteodbc-license.terms"
    cp /usr/share/doc/gcc-mingw-w64-base/copyright "$dir/gcc-runtime.copyright"
    cp /usr/share/doc/mingw-w64-common/copyright "$dir/mingw-w64-winpthreads.copyright"
    cp /usr/share/doc/qt6-translations-l10n/copyright "$dir/qt6-translations.copyright" 2>/dev/null \
        || cp "$(fetch qt6-base "$qt_version")/debian/copyright" "$dir/qt6-translations.copyright"
    for pkg in GPL-2 GPL-3 LGPL-2.1 LGPL-3; do
        cp "/usr/share/common-licenses/$pkg" "$dir/$pkg.txt"
    done
    # Windows' Notepad wants CRLF.
    sed -i 's/\r\?$/\r/' "$dir"/*
}

# strip_binaries <stage> <debug folder>: strips every .exe and .dll of the
# stage, keeping each one's debug sections in <debug folder>/<name>.debug,
# which the stripped file names (a debuglink), for a debugger given both.
strip_binaries() {
    local stage=$1 debug=$2 file rel
    rm -rf "$debug"
    mkdir -p "$debug"
    while IFS= read -r -d '' file; do
        rel=${file#"$stage"/}
        mkdir -p "$debug/$(dirname "$rel")"
        $triple-objcopy --only-keep-debug "$file" "$debug/$rel.debug"
        $triple-strip --strip-unneeded "$file"
        (cd "$debug/$(dirname "$rel")" && $triple-objcopy --add-gnu-debuglink="$(basename "$rel").debug" "$file")
    done < <(find "$stage" -type f \( -name '*.exe' -o -name '*.dll' \) -print0)
}

# --- Varnel ------------------------------------------------------------------
# A pkg-config file names the folder its library was built into. A cache
# carried to another place (another clone's build-windows-cache in the
# Debian 13 system) names where it is now; sed -i writes a new file, so a
# hard link back to the machine's cache is left as it was.
local prefix pc built
for prefix in "$gcrypt_prefix" "$ffmpeg_prefix"; do
    for pc in "$prefix"/lib/pkgconfig/*.pc; do
        built=$(sed -n 's/^prefix=//p' "$pc" | head -n 1)
        [ -z "$built" ] || [ "$built" = "$prefix" ] || sed -i "s|$built|$prefix|g" "$pc"
    done
done
export VARNEL_WINDOWS_PREFIX="$qt_prefix;$gcrypt_prefix;$ffmpeg_prefix;$sqliteodbc_prefix;$gtest_prefix"
export PKG_CONFIG_LIBDIR="$gcrypt_prefix/lib/pkgconfig:$ffmpeg_prefix/lib/pkgconfig"
unset PKG_CONFIG_PATH
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

local out=$repo/build/windows stage=$repo/build/windows/program
rm -rf "$stage"
cmake --install "$out/build" --prefix "$stage" >/dev/null
# What the program loads beside itself: Qt with the Windows platform (and
# the offscreen one, for a machine without a desktop), FFmpeg's libraries,
# the C++ runtime of the compilers.
cp "$qt_prefix"/bin/Qt6{Core,Gui,Widgets}.dll "$stage/"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/translations"
cp "$qt_prefix"/plugins/platforms/{qwindows,qoffscreen}.dll "$stage/platforms/"
# The Vista style (Qt 6.4), or the modern Windows style that replaced it (6.7).
cp "$qt_prefix"/plugins/styles/*.dll "$stage/styles/"
cp "$ffmpeg_prefix"/bin/*.dll "$stage/"
# The SQLite ODBC driver, which the installer registers under a name of its
# own ("Varnel SQLite3"), the driver of the journal's connection string in
# the installed settings.
cp "$sqliteodbc_prefix/bin/sqlite3odbc.dll" "$stage/"
local gcc_dir
gcc_dir=$(dirname "$($triple-g++-posix -print-libgcc-file-name)")
cp "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" "/usr/$triple/lib/libwinpthread-1.dll" "$stage/"
# Qt's own Chinese texts (the standard buttons), as on Linux.
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$stage/translations/"
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$stage/qt.conf"
# The clip is read with the data, from the data folder.
mv "$stage/com.avi" "$out/com.avi"
cp packaging/KelvoConfig.ini packaging/windows/varnel.ico "$out/"
licences "$stage/licenses"
strip_binaries "$stage" "$out/debug"
# The installer checks, replaces and the uninstaller removes exactly what
# the stage holds.
(cd "$stage" && find . -type f | sed -e 's|^\./||' -e 's|/|\\|g' | sort \
    | sed 's|.*|    ${PROGRAM_FILE} "&"|') >"$out/program-files.nsh"
(cd "$stage" && find . -mindepth 1 -type d | sed -e 's|^\./||' -e 's|/|\\|g' | sort -r \
    | sed 's|.*|    ${PROGRAM_DIR} "&"|') >"$out/program-dirs.nsh"
# The data files an old installation beside the program had, to move into the
# data folder: the list the Debian package keeps in /var/lib/varnel.
awk '$1 !~ /^#/ && NF { print "        !insertmacro MOVE_DATA \"" $1 "\"" }' packaging/data-files >"$out/data-files.nsh"

local version
version=$(sed -nE 's/^project\(Varnel VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$out/Varnel-$version-setup.exe" \
    packaging/windows/varnel.nsi
rm -f "$out/Varnel-$version-debug.tar.xz"
tar -C "$out/debug" -cf - . | xz -T0 -6 >"$out/Varnel-$version-debug.tar.xz"
echo "windows.sh: $out/Varnel-$version-setup.exe ($(du -k "$out/Varnel-$version-setup.exe" | cut -f1) KiB)," \
    "its debug symbols $out/Varnel-$version-debug.tar.xz"

if $run_tests; then
    # The tests reach COM3 through the Linux emulator of the dev build, and
    # a pcsc: port through its virtual PC/SC reader: a Linux build, without
    # the cross-built libraries' pkg-config files.
    [ -f build/dev/CMakeCache.txt ] || env -u PKG_CONFIG_LIBDIR -u VARNEL_WINDOWS_PREFIX cmake --preset dev >/dev/null
    env -u PKG_CONFIG_LIBDIR -u VARNEL_WINDOWS_PREFIX cmake --build --preset dev -j "$jobs" --target pn532-emu vpcd-card
    ctest --preset windows
fi
}

main "$@"; exit
