#!/usr/bin/env bash
# Benchmarks Ostrake's memory-wide commands against the practice target and writes the
# table to bench/results/. Options:
#   --small   64 MiB of noise, one run each (the quick form the test script runs)
#   --wine    the Windows build under Wine (256 MiB of noise unless --noise-mb says)
#   --runs N, --noise-mb N, --title TEXT
set -euo pipefail
cd "$(dirname "$0")/.."

small=0 wine=0 args=()
for arg in "$@"; do
  case "$arg" in
    --small) small=1 ;;
    --wine) wine=1 ;;
  esac
  args+=("$arg")
done

if [ "$wine" = 1 ]; then
  preset=mingw
  export WINEDEBUG=-all
  export WINEPREFIX="${WINEPREFIX:-/tmp/ostrake-bench-wine}"
else
  preset=release
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target ostrake practice_target bench_tool

stamp=$(date +%Y%m%d-%H%M%S)
kind=$([ "$wine" = 1 ] && echo wine || echo native)
size=$([ "$small" = 1 ] && echo small || echo full)
out="bench/results/${stamp}-${kind}-${size}.md"
[ "$small" = 1 ] && out="build/$preset/bench/results-small.md"
# A PID namespace of its own, so the tools attach to this run's target only.
tests/isolated.sh python3 bench/bench.py --build "build/$preset" --out "$out" ${args[@]+"${args[@]}"}
