#!/usr/bin/env bash
# Fails when a C or C++ file that git tracks differs from .clang-format;
# prints each such file. `bash scripts/format-check.sh --fix` formats them.
set -euo pipefail
cd "$(dirname "$0")/.."

# One version on Debian 12 and 13 alike: versions differ in how they break
# and indent some lines, whatever .clang-format says.
format=clang-format-19
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    "$format" -i "${files[@]}"
    exit 0
fi
bad=0
for f in "${files[@]}"; do
    if ! "$format" --dry-run -Werror "$f" >/dev/null 2>&1; then
        echo "not formatted: $f"
        bad=1
    fi
done
exit $bad
