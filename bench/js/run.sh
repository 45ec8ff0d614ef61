#!/usr/bin/env bash
# The npm package's call and calculate under Node against the native
# library's, on the mixed bench corpus, in one run (bench/README.md).
#
#   bench/js/run.sh [BUILD_DIR]   the native build (default build/); the
#                                 module is built by the preset wasm into build-wasm/
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
jobs=${JOBS:-4}
cmake --build "$build" --target vornax21_js_native -j "$jobs" >/dev/null
(cd "$root" && cmake --preset wasm >/dev/null && cmake --build --preset wasm -j "$jobs" >/dev/null)
node "$root/bench/js/bench.mjs" "$build/bench/js/vornax21_js_native" "$root/build-wasm"
