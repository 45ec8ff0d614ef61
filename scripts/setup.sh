#!/usr/bin/env bash
# Installs the Debian packages the project needs. Packages already installed
# are left alone; nothing is downloaded but from Debian's archive.
#
#   scripts/setup.sh          what building the library and the command line needs
#                             (help2man writes the command's manual pages)
#   scripts/setup.sh --test   that, and everything the whole test suite needs:
#                             the packages named in scripts/packages/*.txt
#
# A package list file names one package a line; "#" starts a comment, a line
# "arch i386" asks for that foreign architecture first, and "PACKAGE unless
# COMMAND" installs PACKAGE only where COMMAND is not on PATH already (a
# Node.js installed another way than from Debian's packages).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(cmake make g++ pkg-config libcli11-dev nlohmann-json3-dev libboost-dev help2man)
architectures=()
if [ "${1:-}" = "--test" ]; then
  for list in "$root"/scripts/packages/*.txt; do
    [ -e "$list" ] || continue
    while read -r word rest; do
      case "$word" in
        "" | \#*) ;;
        arch) architectures+=("$rest") ;;
        *)
          if [[ "$rest" == unless\ * ]]; then
            command -v "${rest#unless }" >/dev/null && continue
          fi
          packages+=("$word")
          ;;
      esac
    done <"$list"
  done
fi

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
added_architecture=0
for a in "${architectures[@]}"; do
  if ! dpkg --print-foreign-architectures | grep -qx "$a"; then
    echo "setup: adding the $a architecture" >&2
    $sudo dpkg --add-architecture "$a"
    added_architecture=1
  fi
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})) || ((added_architecture)); then
  echo "setup: installing ${missing[*]}" >&2
  $sudo apt-get update -qq
  if ((${#missing[@]})); then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi
