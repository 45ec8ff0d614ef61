#!/bin/sh
# Runs a Windows program of a cross build under Wine, in the build tree's own
# Wine prefix; the build's tests run every program through it:
#
#   wine-run.sh PREFIX win64|win32 PROGRAM.exe [ARGS...]
#
# The first program to run creates the prefix (wineboot --init, then
# wineserver -w, which takes several seconds), under a lock, so that tests
# started in parallel wait for it instead of racing to create it; the others
# find it ready. Wine's crash dialog is turned off, so that a crashing test
# fails instead of waiting for a click, and arguments and file names are
# read as UTF-8.
set -eu
prefix=$1 arch=$2
shift 2
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/vornax21-ready" ]; then
    rm -rf "$prefix"
    wineboot --init
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
    wineserver -w
    touch "$prefix/vornax21-ready"
  fi
) 9>"$prefix.lock"
exec wine "$@"
