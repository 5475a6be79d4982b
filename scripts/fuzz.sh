#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz build for a bounded time each, starting from its
# seed corpus (tests/fuzz/corpus/<name>/, only read). An input that crashes, leaks, hangs or
# breaks a target's checks fails the run and is kept where the message says; replay it with
# the plain build of the same target (build/<preset>/tests/fuzz/fuzz_<name> <file>) and add
# it to the seed corpus, where CTest replays it from then on.
# Usage: fuzz.sh [seconds per target, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
bin=build/fuzz/tests/fuzz
work=$(mktemp -d /tmp/ostrake-fuzz-XXXXXX)
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=()
for program in "$bin"/fuzz_*; do
  name=${program##*/fuzz_}
  mkdir -p "$work/$name"
  if "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$work/$name-" "$work/$name" "tests/fuzz/corpus/$name" > "$work/$name.log" 2>&1; then
    echo "fuzz $name: $(grep -o 'Done [0-9]* runs' "$work/$name.log" || echo done)"
  else
    echo "fuzz $name FAILED: see $work/$name.log and the input $work/$name-*"
    tail -n 30 "$work/$name.log"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "Fuzzing failed: ${failed[*]}"
  exit 1
fi
rm -rf "$work"
