#!/usr/bin/env bash
# Static analysis of src/ with clang-tidy and the checks of .clang-tidy (bug patterns, slow
# idioms, functions too tangled to read), over the native build's compile commands; any
# finding fails. The Windows layer is left out (it compiles only with the MinGW headers).
# Usage: tidy.sh [build directory with compile_commands.json, default build/asan]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/asan}"
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: configure that build first"; exit 1; }
log=$(mktemp /tmp/ostrake-tidy-XXXXXX.log)
trap 'rm -f "$log"' EXIT
find src -name '*.cpp' -not -path 'src/platform/windows/*' -print0 |
  { xargs -0 -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option 2>/dev/null || true; } |
  tee "$log"
if grep -q 'warning:\|error:' "$log"; then
  echo "clang-tidy found $(grep -c 'warning:\|error:' "$log") problem(s)"
  exit 1
fi
echo "clang-tidy: clean"
