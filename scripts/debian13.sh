#!/usr/bin/env bash
# A Debian 13 (trixie) system to build, test and package in, beside the
# machine's own release:
#   sudo bash scripts/debian13.sh run [--] CMD...   runs CMD in it
#   sudo bash scripts/debian13.sh create            only makes it
#   sudo bash scripts/debian13.sh clean             removes the cache (while no run is going)
#
# The system is made once with debootstrap from the Debian mirror the
# machine's own apt sources name (scripts/apt-mirror.sh), with everything
# scripts/install-deps.sh installs (and its --windows list), and kept in
#   ${VARNEL_DEBIAN13_CACHE:-$HOME/.cache/varnel-debian13}/<key>/root
# The key is the release, this script's own package list version and a hash
# of install-deps.sh: a change of either makes a new system on the next run,
# nothing else does. Making one is serialised by a lock, so runs that start
# together wait for one making.
#
# Each run sees the cached system through an overlay of its own, thrown away
# at the end: two runs at once do not see each other's changes, and none
# changes the cached system. CMD runs as root in a private mount namespace
# (unshare -m), so every mount goes when it ends, whichever way it ends:
# /proc, /sys, /dev with /dev/pts, a tmpfs /run (with /run/netns for
# ip netns) and a /tmp of the run's own. That /tmp is a directory on the
# cache's disk, not a tmpfs: piuparts' systems and the package builds of
# the package check need more room than memory should give, and the tests
# of the settings store time writes that a tmpfs makes instant. The source tree is mounted at its own path,
# which is CMD's working directory; its git directory, where the tree is a
# git checkout, at its own path too, read-only. The tree's build/ inside is a
# directory of the cache kept for this tree (<cache>/build/<hash of the
# tree's path>), so the host's build/ stays the host's and a second run
# builds on the first. apt's downloads are kept in <cache>/apt-archives.
# The host's network is shared; a test may still make network namespaces
# of its own (CLONE_NEWNET), as root can anywhere.
set -euo pipefail

release=trixie
# The packages of this script's own, beyond debootstrap's minimal base: what
# the runs and install-deps.sh need before it runs. Raise the version with
# any change to the list.
list_version=1
base_packages=ca-certificates,git,iproute2,sudo,locales,procps,gnupg

tree=$(cd "$(dirname "$0")/.." && pwd -P)
cache=${VARNEL_DEBIAN13_CACHE:-$HOME/.cache/varnel-debian13}

usage() {
    sed -n '2,5s/^# \{0,1\}//p' "$0" >&2
    exit 2
}
[ "$(id -u)" -eq 0 ] || {
    echo "debian13.sh: needs root (debootstrap, mounts): sudo bash scripts/debian13.sh $*" >&2
    exit 1
}

key="$release-list$list_version-deps$(sha256sum "$tree/scripts/install-deps.sh" | cut -c1-12)"
system=$cache/$key/root

# Mounts what a command in the system at $1 needs, in the caller's private
# mount namespace; /tmp is the directory $2, or a tmpfs without one.
mount_system() {
    local root=$1
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=755 tmpfs "$root/run"
    mkdir -p "$root/run/netns" "$root/run/lock"
    if [ -n "${2:-}" ]; then
        chmod 1777 "$2"
        mount --bind "$2" "$root/tmp"
    else
        mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    fi
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    mkdir -p "$cache/apt-archives/partial"
    mount --bind "$cache/apt-archives" "$root/var/cache/apt/archives"
}

# Mounts the source tree (and its git directory) at their own paths in $1.
mount_tree() {
    local root=$1 gitdir
    mkdir -p "$root$tree"
    mount --bind "$tree" "$root$tree"
    gitdir=$(git -C "$tree" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
    if [ -n "$gitdir" ] && [ -d "$gitdir" ] && [ "${gitdir#"$tree"/}" = "$gitdir" ]; then
        mkdir -p "$root$gitdir"
        mount --bind -o ro "$gitdir" "$root$gitdir"
        mount -o remount,bind,ro "$root$gitdir"
    fi
    local build=$cache/build/$(printf '%s' "$tree" | sha256sum | cut -c1-12)
    mkdir -p "$build" "$tree/build"
    mount --bind "$build" "$root$tree/build"
}

# Makes the system for $key unless it is there (under the lock).
create() {
    [ -e "$system/.complete" ] && return 0
    mkdir -p "$cache"
    exec 9>"$cache/create.lock"
    flock 9
    if [ ! -e "$system/.complete" ]; then
        local mirror security new
        mirror=$(bash "$tree/scripts/apt-mirror.sh")
        [ -n "$mirror" ] || {
            echo "debian13.sh: no Debian mirror among the apt sources of this machine; add one" >&2
            exit 1
        }
        security=$(bash "$tree/scripts/apt-mirror.sh" "$(. /etc/os-release && echo "$VERSION_CODENAME")-security")
        new=$cache/$key/root.new
        rm -rf "$new"
        mkdir -p "$new"
        echo "debian13.sh: making Debian $release from $mirror in $new"
        debootstrap --variant=minbase --include="$base_packages" "$release" "$new" "$mirror" >"$cache/$key/debootstrap.log" 2>&1 ||
            {
                tail -n 30 "$cache/$key/debootstrap.log" >&2
                exit 1
            }
        {
            echo "deb $mirror $release main"
            echo "deb $mirror $release-updates main"
            [ -z "$security" ] || echo "deb $security $release-security main"
        } >"$new/etc/apt/sources.list"
        # Services are not started in the system: each test starts its own.
        printf '#!/bin/sh\nexit 101\n' >"$new/usr/sbin/policy-rc.d"
        chmod 755 "$new/usr/sbin/policy-rc.d"
        echo 'C.UTF-8 UTF-8' >"$new/etc/locale.gen"
        unshare -m --propagation private bash -c '
            set -euo pipefail
            '"$(declare -f mount_system mount_tree); cache='$cache'; tree='$tree'"'
            mount_system "$1"
            mount_tree "$1"
            chroot "$1" bash -c "cd \"\$1\" && bash scripts/install-deps.sh && bash scripts/install-deps.sh --windows && apt-get clean" _ "$2"
        ' _ "$new" "$tree" >"$cache/$key/install.log" 2>&1 ||
            {
                tail -n 30 "$cache/$key/install.log" >&2
                echo "debian13.sh: installing the packages failed; $cache/$key/install.log says why" >&2
                exit 1
            }
        rm -rf "$system"
        mv "$new" "$system"
        touch "$system/.complete"
        # Systems of other keys are no longer made; only a run already in
        # one still uses it, so they are left for "clean".
        echo "debian13.sh: Debian $release ready in $system"
    fi
    flock -u 9
    exec 9>&-
}

run() {
    [ $# -gt 0 ] || usage
    create
    mkdir -p "$cache/runs"
    run_dir=$(mktemp -d "$cache/runs/run.XXXXXX")
    trap 'rm -rf "$run_dir"' EXIT
    local work=$run_dir
    mkdir -p "$work/upper" "$work/work" "$work/root" "$work/tmp"
    local status=0
    unshare -m --propagation private bash -c '
        set -euo pipefail
        '"$(declare -f mount_system mount_tree); cache='$cache'; tree='$tree'"'
        work=$1 system=$2
        shift 2
        mount -t overlay overlay -o "lowerdir=$system,upperdir=$work/upper,workdir=$work/work" "$work/root"
        mount_system "$work/root" "$work/tmp"
        mount_tree "$work/root"
        # The system becomes the namespace'"'"'s root (not a chroot), so that a
        # process that makes a mount namespace of its own inside still sees
        # itself where it is: /proc/self/exe, through which the program finds
        # the modules beside it, is resolved from the namespace'"'"'s root.
        mkdir -p "$work/root/.host"
        cd "$work/root"
        pivot_root . .host
        cd /
        umount -l /.host
        rmdir /.host
        exec /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            LANG=C.UTF-8 TERM="${TERM:-dumb}" ${QT_QPA_PLATFORM:+QT_QPA_PLATFORM=$QT_QPA_PLATFORM} \
            bash -c "cd \"\$1\" && shift && exec \"\$@\"" _ "$tree" "$@"
    ' _ "$work" "$system" "$@" || status=$?
    return "$status"
}

case "${1:-}" in
run)
    shift
    [ "${1:-}" != "--" ] || shift
    run "$@"
    ;;
create) create ;;
clean)
    exec 9>"$cache/create.lock" 2>/dev/null || exit 0
    flock 9
    rm -rf "${cache:?}"/*/ 2>/dev/null || true
    ;;
*) usage ;;
esac
