#!/usr/bin/env bash
# Installs what is missing, builds the library and the command line, and
# calculates the typical request. The demo builds in a folder of its own,
# build-demo/, so that build/ stays as scripts/build.sh configures it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-demo
"$root/scripts/setup.sh"
echo "demo: building the library and the command line into build-demo/" >&2
BUILD_DIR=$build "$root/scripts/build.sh" -DVORNAX21_BUILD_TESTS=OFF -DVORNAX21_BUILD_BENCH=OFF \
  -DVORNAX21_BUILD_EXAMPLES=OFF -DVORNAX21_BUILD_JAVA=OFF
echo "demo: vornax21 calc examples/requests/typical.json" >&2
"$build/tools/vornax21" calc "$root/examples/requests/typical.json"
