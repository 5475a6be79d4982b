#!/usr/bin/env bash
# Installs, with apt-get, whichever of the build and test packages this machine lacks.
# Usage: install-packages.sh [native|demo|bench|all]
#   native: the Linux build; demo: and the Windows build of the practice target with Wine to
#   run it; bench: the Linux build and GNU time; all: everything the tests need
set -euo pipefail

native=(cmake ninja-build g++ make python3)
windows=(g++-mingw-w64-x86-64-posix wine wine64)
all=("${native[@]}" "${windows[@]}" time googletest libgtest-dev clang libclang-rt-14-dev clang-format clang-tidy)
case "${1:-all}" in
  native) wanted=("${native[@]}") ;;
  demo) wanted=("${native[@]}" "${windows[@]}") ;;
  bench) wanted=("${native[@]}" time) ;;
  *) wanted=("${all[@]}") ;;
esac

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
