#!/usr/bin/env bash
# Compiles the calculation core for 32-bit and 64-bit Windows with the MinGW-w64
# compilers and runs the conformance vectors through it under Wine: every core
# source must build warning-free for x86 (no 128-bit built-in type, 32-bit
# size_t) and give the reference bytes. Outside the CMake build; the Windows
# build proper is the job of the cross presets.
#
#   tests/cross/run.sh [x86] [x64]      (default: both)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
targets=("$@")
((${#targets[@]})) || targets=(x86 x64)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sources=$(cd "$root" && ls src/decimal/*.cpp src/driver/*.cpp src/records/describe.cpp)
status=0
for target in "${targets[@]}"; do
  case $target in
    x86) cxx=i686-w64-mingw32-g++-posix ;;
    x64) cxx=x86_64-w64-mingw32-g++-posix ;;
    *) echo "run.sh: unknown target '$target' (x86 or x64)" >&2; exit 2 ;;
  esac
  objects=()
  for source in $sources tests/cross/conformance_main.cpp; do
    object=$scratch/$target-$(basename "$source" .cpp).o
    "$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -I"$root/include" -I"$root/src" -I"$root/tests" \
      -c "$root/$source" -o "$object"
    objects+=("$object")
  done
  "$cxx" -static -o "$scratch/conformance-$target.exe" "${objects[@]}"
  export WINEPREFIX=${WINEPREFIX:-$scratch/wine} WINEDEBUG=-all
  if out=$(wine "$scratch/conformance-$target.exe" "$(winepath -w "$root/tests/data/conformance" 2>/dev/null)"); then
    echo "== $target: ${out//$'\r'/}"
  else
    echo "== $target FAILED: ${out//$'\r'/}"
    status=1
  fi
done
exit $status
