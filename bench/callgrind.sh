#!/usr/bin/env bash
# Instructions per VORNAX21 call, counted by callgrind (repeatable on a busy
# machine, unlike timings). Usage: bench/callgrind.sh BUILD_DIR [CASES_FILE]
# Without CASES_FILE the generated mixed corpus is used; the conformance
# cases are tests/data/conformance/cases.bin.
set -euo pipefail
build=${1:?usage: callgrind.sh BUILD_DIR [CASES_FILE]}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
calls=$(valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect=VORNAX21 \
  "$build/bench/vornax21_call_mix" "${@:2}" 2>/dev/null | awk '{print $1}')
total=$(callgrind_annotate "$out/cg" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
echo "$calls calls, $total instructions, $((total / calls)) per call"
