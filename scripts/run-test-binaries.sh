#!/usr/bin/env bash
# Runs every GoogleTest binary that the build registered with ctest once as a
# whole, in shuffled order, with the working directory and environment ctest
# gives its tests. ctest starts a process per test, which hides state that one
# test leaves behind for the next; a whole run finds it.
# Usage: scripts/run-test-binaries.sh [build directory, default build/dev]
# SEED=n repeats an order (gtest prints the seed of each run); 0, the default,
# takes a new one each time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
seed=${SEED:-0}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ctest --test-dir "$build" --show-only=json-v1 >"$work/tests.json"

# One line per binary: path, working directory, time-out (the sum of its tests'
# own) and the environment entries, separated by the unit separator (code 31),
# which no path or entry holds.
cat >"$work/list.cmake" <<'EOF'
string(ASCII 31 sep)
file(READ "${json}" doc)
string(JSON count LENGTH "${doc}" tests)
set(order "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    string(JSON argc ERROR_VARIABLE no_command LENGTH "${doc}" tests ${i} command)
    if(no_command)
        continue()
    endif()
    # A GoogleTest binary is one that ctest runs with a test filter.
    set(gtest OFF)
    math(EXPR arglast "${argc} - 1")
    foreach(a RANGE ${arglast})
        string(JSON arg GET "${doc}" tests ${i} command ${a})
        if(arg MATCHES "^--gtest_filter=")
            set(gtest ON)
        endif()
    endforeach()
    if(NOT gtest)
        continue()
    endif()
    string(JSON bin GET "${doc}" tests ${i} command 0)
    string(MAKE_C_IDENTIFIER "${bin}" id)
    if(NOT DEFINED seen_${id})
        set(seen_${id} ON)
        list(APPEND order "${bin}")
        set(dir_${id} "")
        set(env_${id} "")
        set(timeout_${id} 0)
    endif()
    string(JSON propc ERROR_VARIABLE no_props LENGTH "${doc}" tests ${i} properties)
    if(no_props)
        continue()
    endif()
    math(EXPR proplast "${propc} - 1")
    foreach(p RANGE ${proplast})
        string(JSON name GET "${doc}" tests ${i} properties ${p} name)
        if(name STREQUAL "WORKING_DIRECTORY")
            string(JSON dir_${id} GET "${doc}" tests ${i} properties ${p} value)
        elseif(name STREQUAL "TIMEOUT")
            string(JSON seconds GET "${doc}" tests ${i} properties ${p} value)
            string(REGEX REPLACE "\\..*" "" seconds "${seconds}")
            math(EXPR timeout_${id} "${timeout_${id}} + ${seconds}")
        elseif(name STREQUAL "ENVIRONMENT")
            string(JSON envc LENGTH "${doc}" tests ${i} properties ${p} value)
            math(EXPR envlast "${envc} - 1")
            set(env "")
            foreach(e RANGE ${envlast})
                string(JSON entry GET "${doc}" tests ${i} properties ${p} value ${e})
                string(APPEND env "${sep}${entry}")
            endforeach()
            set(env_${id} "${env}")
        endif()
    endforeach()
endforeach()
foreach(bin IN LISTS order)
    string(MAKE_C_IDENTIFIER "${bin}" id)
    if(timeout_${id} EQUAL 0)
        set(timeout_${id} 600)
    endif()
    message("${bin}${sep}${dir_${id}}${sep}${timeout_${id}}${env_${id}}")
endforeach()
EOF
cmake -Djson="$work/tests.json" -P "$work/list.cmake" 2>"$work/binaries"

passed=0
failed=0
failures=()
while IFS=$'\x1f' read -r -a fields; do
    bin=${fields[0]}
    dir=${fields[1]:-$PWD}
    timeout_s=${fields[2]}
    env_entries=("${fields[@]:3}")
    name=$(basename "$bin")
    log="$work/$name.log"
    if (cd "$dir" && env "${env_entries[@]}" timeout "$timeout_s" \
        "$bin" --gtest_shuffle --gtest_random_seed="$seed" </dev/null >"$log" 2>&1); then
        passed=$((passed + 1))
        echo "ok     $name"
    else
        failed=$((failed + 1))
        failures+=("$name")
        echo "FAILED $name"
        # The order's seed, then each failure with the lines that explain it.
        grep -E -A6 '^Note: Randomizing|Failure$|^\[  FAILED  \]|(Sanitizer|terminate called)' "$log" | head -n 60 || true
    fi
done <"$work/binaries"

[ "$failed" -eq 0 ] || echo "failed: ${failures[*]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
