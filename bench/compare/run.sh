#!/usr/bin/env bash
# Times `vornax21 compare` on two result files of SIZE_MB megabytes each
# (default 1024) against `cmp` and `cat` on the same files, in one run, and
# prints the throughput of each and its ratio to cmp's.
#
#   bench/compare/run.sh [BUILD_DIR]     (default build; REPEAT=5, SIZE_MB=1024)
#
# The files are made once from a megabyte of real results (the benchmark
# corpus through `vornax21 batch`), copied over and over: EXPECTED, ACTUAL
# the same bytes, ACTUAL-1% with total_amount one cent off in every hundredth
# record, and EXPECTED framed with newlines. They stay in the page cache, so
# what is timed is the reading and the comparing, not the disk. Each figure
# is the median of REPEAT runs, taken in turns.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
[[ $build == /* ]] || build=$PWD/$build  # the run works in a scratch folder
repeat=${REPEAT:-5}
size_mb=${SIZE_MB:-1024}
jobs=${JOBS:-4}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORNAX21_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target vornax21_cli vornax21_call_mix >/dev/null
cli=$build/tools/vornax21
layout=$(grep -m1 '^VORNAX21_LAYOUT_JSON:' "$build/CMakeCache.txt" | cut -d= -f2)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# A megabyte of results: 2000 requests of the benchmark corpus, calculated,
# then taken out of their newline framing.
"$build/bench/vornax21_call_mix" --write requests.bin 2000
"$cli" batch --factor 1.0000 -q requests.bin block.bin
size=$(python3 - "$layout" <<'EOF'
import json, sys
layout = json.load(open(sys.argv[1]))
size = next(r["length"] for r in layout["records"] if r["record"] == "calc")
total = next(f for f in layout["fields"] if f["record"] == "calc" and f["path"] == "total_amount")
framed = open("block.bin", "rb").read()  # newline framing, as the corpus is written
open("block-newline.bin", "wb").write(framed)
block = bytearray(b"".join(framed[k:k + size] for k in range(0, len(framed), size + 1)))
open("block.bin", "wb").write(block)
for k in range(0, len(block) // size, 100):
    last = k * size + total["offset"] + total["length"] - 1
    block[last] = block[last] + 1 if block[last] < ord("9") else block[last] - 1
open("block-1pc.bin", "wb").write(block)
print(size)
EOF
)
copies() {  # copies BLOCK OUT: SIZE_MB copies of a megabyte block
  local i
  for ((i = 0; i < size_mb; i++)); do cat "$1"; done >"$2"
}
copies block.bin expected.bin
copies block.bin actual.bin
copies block-1pc.bin actual-1pc.bin
copies block-newline.bin expected-newline.bin
bytes=$(stat -c %s expected.bin)
records=$((bytes / size))

# name|command; every command reads two files of `bytes` bytes (cmp stops at
# the first difference, so it is only timed on the identical pair).
cases=(
  "cat (both files)|cat expected.bin actual.bin"
  "cmp, identical|cmp expected.bin actual.bin"
  "compare, identical|$cli compare --json expected.bin actual.bin"
  "compare, 1% differing|$cli compare --json expected.bin actual-1pc.bin"
  "compare, 1%, newline against fixed|$cli compare --json expected-newline.bin actual-1pc.bin"
  "compare, 1%, --html and --differences|$cli compare --json --html report.html --differences d.jsonl expected.bin actual-1pc.bin"
)
declare -A times
for ((r = 0; r < repeat; r++)); do
  for c in "${cases[@]}"; do
    name=${c%%|*}
    start=$(date +%s%N)
    bash -c "${c#*|}" >/dev/null || true
    times[$name]+="$(($(date +%s%N) - start)) "
  done
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "two files of $bytes bytes ($records records each), median of $repeat runs"
cmp_ns=$(median "${times[cmp, identical]}")
printf '%-42s %10s %12s %12s\n' "" "ms" "MB/s each" "x cmp"
for c in "${cases[@]}"; do
  name=${c%%|*}
  ns=$(median "${times[$name]}")
  # Integer arithmetic: MB/s of one file, and the throughput ratio to cmp in hundredths.
  printf '%-42s %10d %12d %9d.%02d\n' "$name" $((ns / 1000000)) $((bytes * 1000 / ns)) \
    $((cmp_ns * 100 / ns / 100)) $((cmp_ns * 100 / ns % 100))
done
