#!/usr/bin/env bash
# ctest's emulator for the tests of the Windows build: runs the test program
# under Wine, in the prefix that the fixture (fixture.sh) made and with what
# it serves named in its environment file.
set -euo pipefail
dir=${VARNEL_WINDOWS_TEST_DIR:?run through ctest --preset windows}
# shellcheck source=/dev/null
. "$dir/env"
export WINEDEBUG=-all
# Wine drops QT_* from the environment; WINEQT_* reaches the program as QT_*.
export WINEQT_QPA_PLATFORM=offscreen
exec wine "$@"
