#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Safe to run again; works as root or through sudo for a normal user.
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
    clang-14 libclang-rt-14-dev clang-format-14
    libnfc-bin
    pcscd vsmartcard-vpcd
    tdsodbc odbc-mdbtools mdbtools fp-units-db-3.2.2
    xvfb xauth imagemagick xdotool openbox x11-utils
    postgresql-15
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

if [ "$(id -u)" -eq 0 ]; then
    sudo_cmd=()
else
    sudo_cmd=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${packages[@]}"
