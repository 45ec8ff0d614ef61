#!/usr/bin/env bash
# Checks of VORNAX21.dll (and vornax21_json.dll) and the package, one per CTest test:
#
#   checks.sh exports OBJDUMP DLL EXPORTS
#   checks.sh imports OBJDUMP DLL ALLOWED_DLL...
#   checks.sh import_libraries NM SYMBOL_PREFIX EXPORTS LIBRARY...
#   checks.sh package BUILD_DIR WORK_DIR UNPACK_DIR NAME FILE...
#   checks.sh find_package SOURCE_DIR WORK_DIR PACKAGE_DIR VERSION FIGURES EMULATOR... -- [cmake args...]
#   checks.sh pkg_config SOURCE_DIR WORK_DIR PACKAGE_DIR CC EMULATOR...
#
# Each prints what it found and exits non-zero, saying why, on the first fault.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The names in the export table of objdump -p's report, one a line, sorted.
exported_names() {
  awk '/^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
       table && /^$/ { exit }
       table { print $NF }' <<<"$1" | sort
}

# The export table holds exactly the names of the export list, undecorated
# (no "_", no "@12", no C++ names), under the DLL's own file name
# (VORNAX21.dll, vornax21_json.dll).
check_exports() {
  local objdump=$1 dll=$2 list=$3 report expected exported name
  name=$(basename "$dll")
  report=$("$objdump" -p "$dll") || fail "$objdump cannot read $dll"
  expected=$(sort "$list")
  [ -n "$expected" ] || fail "$list names no export"
  exported=$(exported_names "$report")
  if [ "$exported" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$exported") >&2 || true
    fail "$dll exports other names than the export list (< list, > exported)"
  fi
  grep -Fxq "$name" <<<"$(awk '/^Name[[:space:]]+[0-9a-f]+ / { print $3 }' <<<"$report")" ||
    fail "$dll does not name itself $name in its export table"
  echo "$dll: exports exactly" $exported
}

# The DLL imports only the system DLLs given, so nothing needs to be copied
# beside it.
check_imports() {
  local objdump=$1 dll=$2 report imported unexpected
  shift 2
  report=$("$objdump" -p "$dll") || fail "$objdump cannot read $dll"
  imported=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$report" | sort -u)
  [ -n "$imported" ] || fail "$dll lists no imported DLL (not a PE file?)"
  unexpected=$(grep -vixF -f <(printf '%s\n' "$@") <<<"$imported" || true)
  [ -z "$unexpected" ] || fail "$dll imports DLLs beyond $*:"$'\n'"$unexpected"
  echo "$dll: imports only" $imported
}

# Each import library gives every exported name to the linker, as the
# function a host calls and as its __imp_ pointer, and nothing else.
check_import_libraries() {
  local nm=$1 prefix=$2 list=$3 expected
  shift 3
  expected=$(while read -r name; do
    [ -n "$name" ] && printf '%s\n' "$prefix$name" "__imp_$prefix$name"
  done <"$list" | sort)
  for library in "$@"; do
    local defined
    defined=$("$nm" "$library" | awk '$2 == "T" || $2 == "I" { print $3 }' |
      grep -v -e '^_*head_' -e '_iname$' | sort)
    if [ "$defined" != "$expected" ]; then
      diff <(echo "$expected") <(echo "$defined") >&2 || true
      fail "$library does not give exactly the exported names (< expected, > defined)"
    fi
    echo "$library: imports" $(grep -v __imp_ <<<"$defined")
  done
}

# The zip that cpack makes is NAME.zip and holds the folder NAME with the
# files listed (paths below NAME) and no DLL but VORNAX21.dll; it is
# unpacked into UNPACK_DIR.
check_package() {
  local build=$1 work=$2 unpacked=$3 name=$4 zip
  shift 4
  rm -rf "$work" && mkdir -p "$work"
  (cd "$build" && cpack -G ZIP -B "$work/cpack" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
  zip=$work/cpack/$name.zip
  [ -f "$zip" ] || fail "cpack made no $name.zip in $work/cpack: $(ls "$work/cpack")"
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  (cd "$unpacked" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
  [ "$(ls "$unpacked")" = "$name" ] || fail "$name.zip holds other than the one folder $name: $(ls "$unpacked")"
  for f in "$@"; do
    [ -f "$unpacked/$name/$f" ] || fail "$name.zip has no $f"
  done
  local dlls
  dlls=$(cd "$unpacked/$name" && find . -iname '*.dll')
  [ "$dlls" = "./bin/VORNAX21.dll" ] || fail "$name.zip carries other DLLs than bin/VORNAX21.dll: $dlls"
  grep -q $'\r$' "$unpacked/$name/README.txt" || fail "README.txt does not have Windows line ends"
  echo "$name.zip:" "$@"
}

# The find_package consumer, cross-compiled against the unpacked zip (its
# CMake package, the header's dllimport declarations, the MinGW import
# library), run under Wine with the zip's DLL copied beside it as a user
# would; its output must hold the figures of FIGURES.
check_find_package() {
  local source=$1 work=$2 package=$3 version=$4 figures=$5 emulator=()
  shift 5
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    emulator+=("$1")
    shift
  done
  shift || true
  rm -rf "$work"
  local log=$work.log
  cmake -S "$source" -B "$work" -Dvornax21_DIR="$package/lib/cmake/vornax21" -DEXPECTED_VERSION="$version" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "$@" >"$log" 2>&1 && cmake --build "$work" >>"$log" 2>&1 ||
    { cat "$log" >&2; fail "the consumer does not build against $package"; }
  cp "$package/bin/VORNAX21.dll" "$work/"
  local output missing
  output=$("${emulator[@]}" "$work/consumer.exe" | tr -d '\r') || { echo "$output" >&2; fail "consumer.exe exited non-zero"; }
  echo "$output"
  missing=$(awk 'NR == FNR { seen[$1 " " $2] = 1; next } !(($1 " " $2) in seen) { print }' <(echo "$output") "$figures")
  [ -z "$missing" ] || fail "consumer.exe did not give these figures:"$'\n'"$missing"
}

# The C consumer of tests/packaging, cross-compiled with the flags the zip's
# pkg-config file gives (-lVORNAX21, which the linker finds as
# libVORNAX21.dll.a), run under Wine with the zip's DLL beside it.
check_pkg_config() {
  local source=$1 work=$2 package=$3 cc=$4
  shift 4
  rm -rf "$work" && mkdir -p "$work"
  export PKG_CONFIG_PATH=$package/lib/pkgconfig PKG_CONFIG_LIBDIR=$package/lib/pkgconfig
  local libs
  libs=$(pkg-config --libs vornax21) || fail "pkg-config does not find vornax21 in $PKG_CONFIG_PATH"
  grep -qw -- -lVORNAX21 <<<"$libs" || fail "vornax21.pc gives '$libs': the import library is libVORNAX21.dll.a (-lVORNAX21)"
  make -C "$source" OUT="$work" CC="$cc" >"$work/make.log" 2>&1 ||
    { cat "$work/make.log" >&2; fail "the C consumer does not build against $package with pkg-config's flags"; }
  cp "$package/bin/VORNAX21.dll" "$work/"
  local output
  output=$("$@" "$work/consumer.exe" | tr -d '\r') || { echo "$output" >&2; fail "consumer.exe exited non-zero"; }
  echo "$libs"
  echo "$output"
  grep -Eq '^version_id +C2010\.6$' <<<"$output" || fail "no version_id C2010.6 came back"
}

command=${1:-}
shift || true
case "$command" in
  exports) check_exports "$@" ;;
  imports) check_imports "$@" ;;
  import_libraries) check_import_libraries "$@" ;;
  package) check_package "$@" ;;
  find_package) check_find_package "$@" ;;
  pkg_config) check_pkg_config "$@" ;;
  *) fail "unknown check '$command'" ;;
esac
