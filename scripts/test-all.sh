#!/usr/bin/env bash
# Builds everything (native with sanitizers, Windows with MinGW, warnings as errors in both)
# and runs every test: unit, platform and end-to-end, natively and under Wine; fuzzes every
# fuzz target; checks the static analysis and the formatting.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh all

export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$(mktemp -d /tmp/ostrake-wine-XXXXXX)}"
# Runs under sanitizers stop at the first fault.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

jobs=$(nproc)
cmake --preset asan -DOSTRAKE_WERROR=ON
cmake --build --preset asan -j "$jobs"
ctest --preset asan
# Static analysis over the native build's compile commands, and the house style.
scripts/tidy.sh build/asan
scripts/format.sh --check

# Every fuzz target for a bounded time (libFuzzer, clang, with the sanitizers).
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
scripts/fuzz.sh 20

cmake --preset mingw -DOSTRAKE_WERROR=ON
cmake --build --preset mingw -j "$jobs"
# One wineserver for the whole Windows run: by default it shuts down whenever its last
# client exits, and a test started in that moment is refused ("wine client error") or
# ended in silence with exit code 1. (Isolated tests make a prefix and server of their own.)
# The system processes it starts live as long as it does: they start here on /dev/null, so
# that none of them holds the pipes of a test.
wine wineboot -i >/dev/null 2>&1 || true
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1 &
trap 'wineserver -k 2>/dev/null || true' EXIT
wine wineboot </dev/null >/dev/null 2>&1 || true
# The Linux build reads the Windows target under Wine too, and must answer as the Windows build.
OSTRAKE_NATIVE_BIN="$PWD/build/asan/ostrake" ctest --preset mingw
wineserver -k 2>/dev/null || true

# The benchmark in its small form on the sanitizer build, so that it never rots (its
# times mean nothing here; bash bench/run.sh measures).
bash bench/run.sh --small --preset asan
echo "All tests passed."
