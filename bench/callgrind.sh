#!/usr/bin/env bash
# Instructions and conditional branches per VORNAX21 call, counted by
# callgrind (repeatable on a busy machine, unlike timings).
#
#   bench/callgrind.sh BUILD_DIR [vornax21_call_mix options]
#
# Without options the generated mixed corpus is used; `--path NAME` one path
# of it, `--conformance DIR` the conformance cases, `--general` the general
# path alone (see call_mix.cpp).
set -euo pipefail
build=${1:?usage: callgrind.sh BUILD_DIR [call_mix options]}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Counted inside VORNAX21, or inside the general path when that is called alone.
entry=VORNAX21
[[ " ${*:2} " == *" --general "* ]] && entry='vornax21::driver::calculate_general*'
calls=$(valgrind --tool=callgrind --branch-sim=yes --callgrind-out-file="$out/cg" --toggle-collect="$entry" \
  "$build/bench/vornax21_call_mix" "${@:2}" 2>/dev/null | awk '{print $1}')
callgrind_annotate "$out/cg" 2>/dev/null | awk -v calls="$calls" '/PROGRAM TOTALS/ {
  gsub(",", "", $1); gsub(",", "", $3); gsub(",", "", $5)
  printf "%d calls: %d instructions, %d conditional branches (%.1f mispredicted in callgrind'"'"'s model) per call\n",
    calls, $1 / calls, $3 / calls, $5 / calls }'
