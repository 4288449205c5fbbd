#!/usr/bin/env bash
# Prints the Debian mirror the machine's own apt sources name: the first
# source of SUITE's main component (by default the machine's own release),
# in either format of apt's source lists: one-line (sources.list, *.list) or
# deb822 (*.sources). Prints nothing when there is none.
#   bash scripts/apt-mirror.sh [SUITE]
set -euo pipefail

release=${1:-}
if [ -z "$release" ]; then
    . /etc/os-release
    release=${VERSION_CODENAME:-}
fi
[ -n "$release" ] || exit 0

{
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        awk -v r="$release" '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while ($i !~ /\]$/) i++; if ($2 ~ /^\[/) i++;
            if ($(i + 1) == r) for (j = i + 2; j <= NF; j++) if ($j == "main") print $i }' || true
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] || continue
        awk -v r="$release" 'function flush() { if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " r " ") && (" " comps " ") ~ / main /)
                { split(uris, u, " "); print u[1] } types = suites = comps = uris = "" }
            /^[ \t]*$/ { flush(); next }
            /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
            /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
            /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
            /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
            END { flush() }' "$f"
    done
} | head -n 1
