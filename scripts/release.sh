#!/usr/bin/env bash
# Builds what a player gets: the static Windows ostrake.exe and the Linux ostrake, in
# Release, stamped with the version and the commit they are built from, into dist/ with
# the README, a first-steps text and SHA-256 sums (check them with: cd dist && sha256sum -c SHA256SUMS).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh demo
cmake --preset release >/dev/null
cmake --build --preset release --target ostrake
cmake --preset mingw-release >/dev/null
cmake --build --preset mingw-release --target ostrake

version=$(sed -n 's/^project(ostrake VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
rm -rf dist
mkdir -p dist
cp build/mingw-release/ostrake.exe dist/ostrake.exe
cp build/release/ostrake dist/ostrake
cp README.md dist/README.md
cat > dist/FIRST-STEPS.txt <<TEXT
Ostrake ${version} (commit ${commit})

A read-only console tool for studying the memory of a running Path of Exile 2 client
(PathOfExile.exe). It never writes to the game's memory.

Windows
  1. Put ostrake.exe in a folder of its own (it writes its report log, candidate lists and
     history beside itself), for example C:\\Tools\\Ostrake.
  2. Start the game, then open a Command Prompt in that folder and run:
         ostrake.exe help
         ostrake.exe map
     The tool needs administrator rights to read the game: started without them it asks
     for them (UAC) and runs again elevated.
  3. Find your life: note it on screen, run  ostrake.exe scan-hp <life> , let it change in
     the game, then  ostrake.exe scan-hp <new life> --rescan hp_candidates.txt  until few
     addresses remain. The README walks through the rest (pointer chains, pointer maps,
     structures, the label file).
  4. A mistyped command never loses your lists:  ostrake.exe history  shows the versions
     kept,  ostrake.exe undo <file>  brings the last one back.

Linux (the game under Wine or Proton)
  Run ./ostrake as root (or with CAP_SYS_PTRACE): the same commands, reading the game through
  /proc and process_vm_readv.

Check what you downloaded:  sha256sum -c SHA256SUMS  (in this folder).
TEXT
(cd dist && sha256sum ostrake.exe ostrake README.md FIRST-STEPS.txt > SHA256SUMS)
echo "dist/ for Ostrake ${version} (commit ${commit}):"
ls -l dist
