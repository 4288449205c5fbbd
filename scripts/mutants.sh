#!/usr/bin/env bash
# Mutation testing of the C++ lines a change touched:
#
#   bash scripts/mutants.sh [--base REV | --paths PATH...] [--minutes N] [--jobs J]
#                           [--max N] [--seed S] [--list]
#
# Each mutant (a comparison flipped or moved by one, && and || swapped, a
# condition negated, a constant changed, a call's status taken as success
# without the call, a call statement dropped, a returned value replaced) is
# built with the dev preset in a scratch worktree and tested there: the tests
# of its folder's area, then the whole suite when those pass. It prints the
# mutants no test fails, as file:line with the change, and last
#   mutants: <k> killed, <s> survived, <e> equivalent, <n> not built
# Mutants that change nothing a test could see are listed, with the reason,
# in scripts/mutants-equivalent.txt and counted apart. `--help` for the rest.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian's python3, with only its own library.
python=/usr/bin/python3
[ -x "$python" ] || python=python3

# The scratch trees live here; whatever way the run ends, they go with it.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/varnel-mutants.XXXXXX")
clean_up() {
    local tree
    for tree in "$scratch"/tree-*; do
        [ -d "$tree" ] && git worktree remove --force "$tree" 2>/dev/null
    done
    rm -rf "$scratch"
}
trap clean_up EXIT

# In the background, so that a signal to this script reaches the run at once:
# it stops its builds and tests and removes its trees itself.
"$python" scripts/mutants.py --scratch "$scratch" "$@" &
run=$!
trap 'kill -TERM "$run" 2>/dev/null; wait "$run"; exit 130' INT TERM HUP
wait "$run"
