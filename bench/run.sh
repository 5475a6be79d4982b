#!/usr/bin/env bash
# Times Ostrake's memory-wide commands against the practice target, each as a ratio to the
# raw sweep measured in the same run, and writes the table to bench/results/.
#   --small        64 MiB of noise and one run each (the form scripts/test-all.sh runs,
#                  so that the benchmark keeps working); the table goes to the build tree
#   --wine         the Windows build under Wine (256 MiB of noise unless --noise-mb says)
#   --preset NAME  the CMake preset to build and time (release; mingw with --wine)
#   --runs N, --noise-mb N, --title TEXT, --only TEXT, --disk, --growth, --threads N,
#   --baseline DIR (another build, each line run by it too)   see bench/bench.py
set -euo pipefail
cd "$(dirname "$0")/.."

small=0 wine=0 preset="" args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --small) small=1; args+=("$1") ;;
    --wine) wine=1; args+=("$1") ;;
    --preset) preset="$2"; shift ;;
    *) args+=("$1") ;;
  esac
  shift
done

if [ "$wine" = 1 ]; then
  preset="${preset:-mingw}"
  export WINEDEBUG=-all
  export WINEPREFIX="${WINEPREFIX:-/tmp/ostrake-bench-wine}"
else
  preset="${preset:-release}"
fi
# GNU time measures each run's peak memory; Wine and MinGW for --wine.
scripts/install-packages.sh "$([ "$wine" = 1 ] && echo all || echo bench)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target ostrake practice_target bench_tool

if [ "$small" = 1 ]; then
  out="build/$preset/bench/results-small.md"
else
  out="bench/results/$(date +%Y%m%d-%H%M)-$([ "$wine" = 1 ] && echo wine || echo native).md"
fi
# A PID namespace of its own, so that the tools attach to this run's target only.
tests/isolated.sh python3 bench/bench.py --build "build/$preset" --out "$out" ${args[@]+"${args[@]}"}
