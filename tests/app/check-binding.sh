#!/usr/bin/env bash
# The program binds every function it imports from the device libraries when
# it is loaded: beside a reader library that lacks one, it does not start,
# and the loader's message names the function.
#   check-binding.sh <program> <card library> <reader library lacking rf_beep>
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$1" "$2" "$3" "$dir/"
status=0
QT_QPA_PLATFORM=offscreen timeout 20 "$dir/varnel" >"$dir/out" 2>&1 || status=$?
if [ "$status" -ne 127 ] || ! grep -q "undefined symbol: rf_beep" "$dir/out"; then
    echo "the program did not refuse to start (exit $status):"
    cat "$dir/out"
    exit 1
fi
echo "refused: $(head -n 1 "$dir/out")"
