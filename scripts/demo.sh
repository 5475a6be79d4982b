#!/usr/bin/env bash
# Builds Ostrake (Linux) and the practice target (its Windows build, with MinGW-w64), then
# walks through a real session against the practice target run under Wine: every command,
# as a user would run them, from the first value scan to the live label file. Whatever the
# session writes (the tool's files, the Wine prefix, Wine's home and temporary folder) goes
# to one temporary directory, named at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh demo
# Release builds without the tests: a fresh machine needs no GoogleTest for them.
cmake --preset release >/dev/null
cmake --build --preset release --target ostrake
cmake --preset mingw-release >/dev/null
cmake --build --preset mingw-release --target practice_target
# A PID namespace of its own (when root), so that the tool attaches to this demo's game only.
# The demo makes its own Wine prefix: one set in the environment is neither used nor touched.
env -u WINEPREFIX tests/isolated.sh python3 scripts/demo.py build/release/ostrake \
  build/mingw-release/target/PathOfExile.exe
