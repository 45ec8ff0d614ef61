#!/usr/bin/env bash
# Packaging checks, one per CTest test:
#
#   checks.sh exports EXPORTS SONAME LIBRARY MODULE
#   checks.sh install BUILD_DIR PREFIX LIBDIR INCLUDEDIR DOCDIR
#   checks.sh find_package SOURCE_DIR WORK_DIR PREFIX VERSION FIGURES [cmake args...]
#   checks.sh pkg_config SOURCE_DIR WORK_DIR PREFIX LIBDIR VERSION CC
#   checks.sh embedded add_subdirectory|fetch_content SOURCE_DIR CONSUMER_DIR WORK_DIR BUILD_TYPE FIGURES [cmake args...]
#   checks.sh figures FIGURES PROGRAM [ARGS...]
#   checks.sh cobol_host COBC SOURCE WORK_DIR PREFIX LIBDIR INCLUDEDIR FIGURES
#   checks.sh python_host VENV_PYTHON WORK_DIR LIBRARY FIGURES HOST_SCRIPT
#
# Each prints what it found and exits non-zero, saying why, on the first fault.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs a command quietly; shows its output only when it fails.
quiet() {
  local log
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    fail "$* exited non-zero"
  fi
  rm -f "$log"
}

check_exports() {
  local list=$1 soname=$2
  shift 2
  local expected
  expected=$(sort "$list")
  [ -n "$expected" ] || fail "$list names no export"
  for binary in "$@"; do
    local exported
    exported=$(nm -D --defined-only "$binary" | awk '{print $NF}' | sort)
    if [ "$exported" != "$expected" ]; then
      diff <(echo "$expected") <(echo "$exported") >&2 || true
      fail "$binary exports other symbols than the export list (< list, > exported)"
    fi
    echo "$binary: exports exactly" $exported
  done
  local actual
  actual=$(readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$actual" = "$soname" ] || fail "$1 has SONAME '$actual', not $soname"
  echo "$1: SONAME $actual"
}

check_install() {
  local build=$1 prefix=$2 libdir=$3 includedir=$4 docdir=$5
  rm -rf "$prefix"
  quiet cmake --install "$build" --prefix "$prefix"
  local lib=$prefix/$libdir include=$prefix/$includedir
  for f in "$lib/VORNAX21.so" "$include/vornax21.h" "$include/vornax21.hpp" "$include/VORNAX21.cpy" \
           "$include/vornax21-layout.json" "$prefix/$docdir/LICENSE" \
           "$lib/cmake/vornax21/vornax21Config.cmake" "$lib/cmake/vornax21/vornax21ConfigVersion.cmake" \
           "$lib/cmake/vornax21/vornax21Targets.cmake" "$lib/pkgconfig/vornax21.pc"; do
    [ -f "$f" ] || fail "not installed: $f"
  done
  local soname real
  [ -L "$lib/libvornax21.so" ] || fail "$lib/libvornax21.so is not a link"
  soname=$(readlink "$lib/libvornax21.so")
  [ -L "$lib/$soname" ] || fail "$lib/libvornax21.so points to $soname, which is not a link to the library"
  real=$(readlink "$lib/$soname")
  [ -f "$lib/$real" ] && [ ! -L "$lib/$real" ] || fail "$lib/$soname points to $real, which is not the library"
  echo "installed into $prefix: libvornax21.so -> $soname -> $real, VORNAX21.so, headers, copybook, CMake package, pkg-config file, licence"
}

# Output of a program, compared with the figures: every "name value" line of
# FIGURES must appear, spacing aside.
check_figures() {
  local figures=$1
  shift
  local output
  output=$("$@") || { echo "$output" >&2; fail "$* exited non-zero"; }
  echo "$output"
  local missing
  missing=$(awk 'NR == FNR { seen[$1 " " $2] = 1; next } !(($1 " " $2) in seen) { print }' \
            <(echo "$output") "$figures")
  [ -z "$missing" ] || fail "$1 did not give these figures:"$'\n'"$missing"
}

# The dynamic library a program resolves libvornax21 to must be under PREFIX.
check_resolves_into() {
  local program=$1 prefix=$2 resolved
  resolved=$(ldd "$program" | awk '$1 ~ /^libvornax21\.so/ {print $3}')
  case "$resolved" in
    "$prefix"/*) echo "$program uses $resolved" ;;
    *) fail "$program resolves libvornax21 to '$resolved', not to the copy under $prefix" ;;
  esac
}

check_find_package() {
  local source=$1 work=$2 prefix=$3 version=$4 figures=$5
  shift 5
  rm -rf "$work"
  quiet cmake -S "$source" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" -DEXPECTED_VERSION="$version" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "$@"
  quiet cmake --build "$work"
  check_resolves_into "$work/consumer" "$prefix"
  check_figures "$figures" "$work/consumer"
}

check_pkg_config() {
  local source=$1 work=$2 prefix=$3 libdir=$4 version=$5 cc=$6
  export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
  pkg-config --exists --print-errors vornax21 || fail "pkg-config does not find vornax21 in $PKG_CONFIG_PATH"
  local found
  found=$(pkg-config --modversion vornax21)
  [ "$found" = "$version" ] || fail "pkg-config gives version $found, the project is $version"
  rm -rf "$work" && mkdir -p "$work"
  quiet make -C "$source" OUT="$work" CC="$cc"
  export LD_LIBRARY_PATH=$prefix/$libdir
  check_resolves_into "$work/consumer" "$prefix"
  local output
  output=$("$work/consumer") || fail "$work/consumer exited non-zero"
  echo "$output"
  grep -Eq '^version_id +C2010\.6$' <<<"$output" || fail "no version_id C2010.6 came back"
}

# A consumer that builds vornax21 as its own subproject, from the source tree
# (add_subdirectory) or from an archive of it (FetchContent), in the
# consumer's own build type; the consumer checks at configure time what the
# subproject must leave alone, then it is built and run.
check_embedded() {
  local kind=$1 source=$2 consumer=$3 work=$4 build_type=$5 figures=$6 where
  shift 6
  rm -rf "$work" && mkdir -p "$work"
  case $kind in
    add_subdirectory) where=-DVORNAX21_SOURCE_DIR=$source ;;
    fetch_content)
      # The source tree's files as they stand, tracked or new, build trees
      # and other ignored files left out: what a release archive carries.
      (cd "$source" && git ls-files -z --cached --others --exclude-standard | sort -zu |
        while IFS= read -r -d '' f; do if [ -e "$f" ]; then printf '%s\0' "$f"; fi; done |
        tar --null -T - --transform 's,^,vornax21/,' -cf "$work/vornax21.tar") ||
        fail "cannot archive the source tree $source (it must be a git checkout)"
      where=-DVORNAX21_ARCHIVE=$work/vornax21.tar ;;
    *) fail "unknown way of embedding '$kind'" ;;
  esac
  quiet cmake -S "$consumer" -B "$work/build" "$where" -DCMAKE_BUILD_TYPE="$build_type" \
    -DEXPECTED_BUILD_TYPE="$build_type" "$@"
  quiet cmake --build "$work/build"
  check_figures "$figures" "$work/build/consumer"
}

# The COBOL host compiled with the installed copybook, run with the installed
# module on COB_LIBRARY_PATH.
check_cobol_host() {
  local cobc=$1 source=$2 work=$3 prefix=$4 libdir=$5 includedir=$6 figures=$7
  rm -rf "$work" && mkdir -p "$work"
  quiet "$cobc" -x -Wall -I "$prefix/$includedir" -o "$work/cobol_host" "$source"
  check_figures "$figures" env COB_LIBRARY_PATH="$prefix/$libdir" "$work/cobol_host"
}

# The Python host run by the interpreter of a virtual environment that pip
# installed the package into, from a directory of its own: on the package's
# own copy of the library with no variable set, then on the installed copy
# named by VORNAX21_LIBRARY.
check_python_host() {
  local python=$1 work=$2 library=$3 figures=$4 host=$5
  rm -rf "$work" && mkdir -p "$work"
  cd "$work"
  local site
  site=$(env -u VORNAX21_LIBRARY -u PYTHONPATH "$python" -c 'import os, vornax21; print(os.path.dirname(vornax21.__file__))')
  check_figures "$figures" env -u VORNAX21_LIBRARY -u PYTHONPATH "$python" "$host" | tee "$work/own.txt"
  grep -qF " $site/libvornax21.so.1 " "$work/own.txt" || fail "the host did not use the package's own library in $site"
  check_figures "$figures" env -u PYTHONPATH VORNAX21_LIBRARY="$library" "$python" "$host" | tee "$work/installed.txt"
  grep -qF " $library " "$work/installed.txt" || fail "the host did not use $library, which VORNAX21_LIBRARY names"
}

command=${1:-}
shift || true
case "$command" in
  exports) check_exports "$@" ;;
  install) check_install "$@" ;;
  find_package) check_find_package "$@" ;;
  pkg_config) check_pkg_config "$@" ;;
  embedded) check_embedded "$@" ;;
  figures) check_figures "$@" ;;
  cobol_host) check_cobol_host "$@" ;;
  python_host) check_python_host "$@" ;;
  *) fail "unknown check '$command'" ;;
esac
