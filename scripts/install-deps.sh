#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Safe to run again; works as root or through sudo for a normal user.
# With --windows it installs instead what scripts/windows.sh needs to
# cross-build the Windows installer and test it under Wine.
# Debian 12 (bookworm) and 13 (trixie): where a tool's version differs
# between them (clang, PostgreSQL), the list names Debian's default of the
# release it runs on (clang 14 on 12 and 19 on 13, PostgreSQL 15 and 17),
# not a version that only one of them has. clang-format is the one version
# both have, since each version formats a little differently.
set -euo pipefail

packages=(
    # build (each also in debian/control's Build-Depends, which scripts/package.sh checks)
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools
    libgcrypt20-dev
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
    unixodbc-dev
    libpcsclite-dev libnfc-dev
    # tests and checks
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-dev clang-format-19
    libnfc-bin
    pcscd vsmartcard-vpcd
    tdsodbc odbc-mdbtools mdbtools fp-units-db-3.2.2
    xvfb xauth imagemagick xdotool openbox x11-utils
    postgresql
    # the Debian package (scripts/package.sh)
    debhelper dpkg-dev lintian piuparts debootstrap
    # figures (scripts/bench.sh)
    valgrind
    # run (each also a dependency or recommendation of the Debian package, which scripts/package.sh checks)
    unixodbc fonts-wqy-zenhei fontconfig
    libsqliteodbc odbc-postgresql
    libpcsclite1 libnfc6
    qt6-qpa-plugins qt6-translations-l10n
)

windows_packages=(
    # cross-compilers (posix threads, which Qt's std::thread use needs)
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev mingw-w64-tools
    # the Debian source packages (apt-get source) and their build tools
    dpkg-dev xz-utils perl python3 make autoconf automake libtool gettext tcl
    # Qt 6's host tools for the cross-build (moc, rcc, uic of the same version)
    cmake ninja-build qt6-base-dev qt6-base-dev-tools
    # the installer, the tests under Wine and the journal's servers
    nsis wine wine64 xvfb xauth
    odbc-postgresql libsqliteodbc unixodbc postgresql fonts-wqy-zenhei
)

if [ "${1:-}" = "--windows" ]; then
    packages=("${windows_packages[@]}")
fi

if [ "$(id -u)" -eq 0 ]; then
    sudo_cmd=()
else
    sudo_cmd=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
# Another apt run (an unattended upgrade, a second install) holds the lists'
# lock for a while; update then fails at once, so it is asked again until
# that run is done, for at most ten minutes.
for attempt in $(seq 60); do
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update && break
    [ "$attempt" -lt 60 ] || exit 1
    sleep 10
done
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${packages[@]}"
