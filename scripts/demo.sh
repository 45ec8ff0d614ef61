#!/usr/bin/env bash
# Installs what is missing, builds, and calculates the typical request.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# The library and the command line only: the tests need more (setup.sh --test).
"$root/scripts/build.sh" -DVORNAX21_BUILD_TESTS=OFF -DVORNAX21_BUILD_BENCH=OFF -DVORNAX21_BUILD_EXAMPLES=OFF >/dev/null
"$root/build/tools/vornax21" calc "$root/examples/requests/typical.json"
