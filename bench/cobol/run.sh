#!/usr/bin/env bash
# Builds (Release) the library and the GnuCOBOL calculation V21COBOL in its
# two builds, checks both against the conformance cases and times them
# against VORNAX21 in the same run. Exits non-zero on any mismatch.
#
#   bench/cobol/run.sh [BUILD_DIR]     (default build-bench, as bench/run.sh)
#
# Environment: REPETITIONS (default 5), PASSES_COBOL, PASSES_NATIVE (see
# driver.c), JOBS (default nproc).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
data=$root/tests/data/conformance

command -v cobc >/dev/null && command -v cob-config >/dev/null ||
  { echo "cobc and cob-config (GnuCOBOL, libcob-dev) are needed" >&2; exit 2; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORNAX21_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target vornax21_cobol_bench_display vornax21_cobol_bench_binary >/dev/null

echo "== machine"
lscpu | grep -E '^(Model name|CPU\(s\)|Thread\(s\) per core|L2 cache|L3 cache):' | sed 's/  */ /g'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$(cobc --version | head -1); $(gcc --version | head -1)"

status=0
echo
echo "######## V21COBOL with DISPLAY work fields (cobc -O2)"
"$build/bench/vornax21_cobol_bench_display" "$data" "${REPETITIONS:-5}" || status=1
echo
echo "######## V21COBOL with COMP work fields (cobc -O2 -D BINARY-WORK-FIELDS)"
"$build/bench/vornax21_cobol_bench_binary" "$data" "${REPETITIONS:-5}" || status=1
exit $status
