#!/usr/bin/env bash
# Builds the benchmarks (Release) and prints every figure of bench/README.md
# in one run: the benchmark table with its summary (ratios to the copy-only
# floor, per path, the general path alone, the trace hook, heap allocations),
# VORNAX21_batch against a plain copy on 1, 2, 4, 8 and all threads, the
# instructions and conditional branches per call by path (callgrind), the
# `vornax21 batch` command line on a generated file, and the comparison with
# the same calculation in GnuCOBOL.
#
#   bench/run.sh [BUILD_DIR] [benchmark options]   (default build-bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
shift || true
jobs=${JOBS:-$(nproc)}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORNAX21_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target vornax21_bench vornax21_call_mix >/dev/null

echo "== machine"
lscpu | grep -E '^(Model name|CPU\(s\)|Thread\(s\) per core|L2 cache|L3 cache):' | sed 's/  */ /g'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "compiler: $(grep -m1 CMAKE_CXX_COMPILER: "$build/CMakeCache.txt" | cut -d= -f2) $("$(grep -m1 CMAKE_CXX_COMPILER: "$build/CMakeCache.txt" | cut -d= -f2)" -dumpfullversion)"

echo "== benchmarks"
# Five repetitions, and the summary takes the medians: the machine may be shared.
"$build/bench/vornax21_bench" --benchmark_color=false --benchmark_repetitions=5 \
  --benchmark_display_aggregates_only=true "$@"

if command -v valgrind >/dev/null; then
  echo "== instructions and conditional branches per call (callgrind)"
  for path in split-rate low-count variant-a variant-b variant-c variant-d rejected refused; do
    printf '%-12s %s\n' "$path" "$("$root/bench/callgrind.sh" "$build" --path "$path" 2000)"
  done
  printf '%-12s %s\n' mixed "$("$root/bench/callgrind.sh" "$build" 10000)"
  printf '%-12s %s\n' conformance "$("$root/bench/callgrind.sh" "$build" --conformance "$root/tests/data/conformance")"
  printf '%-12s %s\n' "general path" "$("$root/bench/callgrind.sh" "$build" --general 10000)"
fi

if cmake --build "$build" -j "$jobs" --target vornax21_cli >/dev/null 2>&1; then
  echo "== vornax21 batch on a generated file"
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  records=200000
  "$build/bench/vornax21_call_mix" --write "$scratch/in.dat" "$records"
  start=$(date +%s%N)
  "$build/tools/vornax21" batch --factor 1.0000 -q "$scratch/in.dat" "$scratch/out.dat"
  ns=$(($(date +%s%N) - start))
  bytes=$(stat -c %s "$scratch/in.dat")
  start=$(date +%s%N)
  cp "$scratch/in.dat" "$scratch/copy.dat"
  copy_ns=$(($(date +%s%N) - start))
  awk -v r="$records" -v b="$bytes" -v ns="$ns" -v cns="$copy_ns" 'BEGIN {
    printf "%d records (%.0f MB) in %.3f s: %.0f records/s, %.0f MB/s; cp of the same file %.3f s (%.2f x batch)\n",
      r, b / 1e6, ns / 1e9, r / (ns / 1e9), b / 1e6 / (ns / 1e9), cns / 1e9, cns / ns }'
else
  echo "== vornax21 batch: the command line does not build here; skipped"
fi

if command -v cobc >/dev/null && command -v cob-config >/dev/null; then
  echo "== against the same calculation in GnuCOBOL"
  "$root/bench/cobol/run.sh" "$build"
else
  echo "== the GnuCOBOL comparison needs cobc and cob-config; skipped"
fi
