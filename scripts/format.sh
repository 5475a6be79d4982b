#!/usr/bin/env bash
# The house style of .clang-format over src/ and tests/: `format.sh` rewrites the files,
# `format.sh --check` only says which ones differ (and fails; CI runs it so).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' files < <(find src tests \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run --Werror "${files[@]}"
  echo "clang-format: ${#files[@]} files in the house style"
else
  clang-format -i "${files[@]}"
fi
