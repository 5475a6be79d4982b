#!/usr/bin/env bash
# Builds Ostrake and the practice target natively, then walks through a real session
# against the practice target: every command, as a user would run them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh native
cmake --preset linux >/dev/null
cmake --build --preset linux --target ostrake practice_target
python3 scripts/demo.py build/linux/ostrake build/linux/target/PathOfExile.exe
