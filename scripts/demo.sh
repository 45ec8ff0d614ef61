#!/usr/bin/env bash
# Installs what is missing, builds, and calculates the typical request.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" >/dev/null
"$root/build/tools/vornax21" calc "$root/examples/requests/typical.json"
