#!/usr/bin/env bash
# Configures and builds the project into build/ (or $BUILD_DIR), with $JOBS
# jobs (default: one a core). Extra arguments go to cmake's configure step:
#
#   scripts/build.sh -DVORNAX21_BUILD_TESTS=ON
#
# The configure says only what it leaves out and why (GoogleTest missing:
# no tests) and any warning; the build shows its progress.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" --log-level=NOTICE -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
