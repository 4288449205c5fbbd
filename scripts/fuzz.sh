#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time on its
# committed corpus (new finds go to a scratch copy, not into the repo).
# Usage: scripts/fuzz.sh [seconds per target, default 30]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for corpus in tests/fuzz/corpus/*/; do
    name=$(basename "$corpus")
    bin=build/fuzz/bin/fuzz_$name
    [ -x "$bin" ] || { echo "no fuzz target for corpus $name" >&2; status=1; continue; }
    mkdir -p "$work/$name"
    echo "== fuzz_$name for ${seconds}s"
    if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/" "$work/$name" "$corpus" 2>"$work/$name.log"; then
        tail -n 40 "$work/$name.log"
        status=1
    else
        grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/$name.log" | tail -n 2 || true
    fi
done
exit $status
