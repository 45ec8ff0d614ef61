#!/usr/bin/env bash
# Packaging checks, one per CTest test:
#
#   checks.sh exports EXPORTS SONAME LIBRARY MODULE
#   checks.sh install BUILD_DIR PREFIX LIBDIR INCLUDEDIR DOCDIR [FILE...]
#   checks.sh deb BUILD_DIR WORK_DIR LIBDIR VERSION FIGURES CONSUMERS CC REQUEST [FILE...] -- [cmake args...]
#   checks.sh command_docs CLI COMPLETION [MAN_DIR]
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

# The files every install holds (the library's links aside), below PREFIX.
check_installed_files() {
  local prefix=$1 libdir=$2 includedir=$3
  shift 3
  local lib=$prefix/$libdir include=$prefix/$includedir
  for f in "$lib/VORNAX21.so" "$include/vornax21.h" "$include/vornax21.hpp" "$include/VORNAX21.cpy" \
           "$include/vornax21-layout.json" "$lib/cmake/vornax21/vornax21Config.cmake" \
           "$lib/cmake/vornax21/vornax21ConfigVersion.cmake" "$lib/cmake/vornax21/vornax21Targets.cmake" \
           "$lib/pkgconfig/vornax21.pc"; do
    [ -f "$f" ] || fail "not installed: $f"
  done
  for f in "$@"; do
    [ -f "$prefix/$f" ] || fail "not installed: $prefix/$f"
  done
}

check_install() {
  local build=$1 prefix=$2 libdir=$3 includedir=$4 docdir=$5
  shift 5
  rm -rf "$prefix"
  quiet cmake --install "$build" --prefix "$prefix"
  check_installed_files "$prefix" "$libdir" "$includedir" "$docdir/LICENSE" "$@"
  local lib=$prefix/$libdir
  local soname real
  [ -L "$lib/libvornax21.so" ] || fail "$lib/libvornax21.so is not a link"
  soname=$(readlink "$lib/libvornax21.so")
  [ -L "$lib/$soname" ] || fail "$lib/libvornax21.so points to $soname, which is not a link to the library"
  real=$(readlink "$lib/$soname")
  [ -f "$lib/$real" ] && [ ! -L "$lib/$real" ] || fail "$lib/$soname points to $real, which is not the library"
  echo "installed into $prefix: libvornax21.so -> $soname -> $real, VORNAX21.so, headers, copybook, CMake package, pkg-config file, licence" "$@"
}

# The Debian package that `cpack -G DEB` makes in the build folder: one
# .deb, with a maintainer and the libraries it needs declared, unpacked with
# dpkg-deb -x into a root of its own (never installed on this machine). The
# installed files must be in its /usr, and from there pkg-config and
# find_package must find the library for consumers, and the command must run.
check_deb() {
  local build=$1 work=$2 libdir=$3 version=$4 figures=$5 consumers=$6 cc=$7 request=$8 files=()
  shift 8
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    files+=("$1")
    shift
  done
  shift || true
  rm -rf "$work" && mkdir -p "$work"
  (cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
  local debs
  debs=$(cd "$work/cpack" && ls ./*.deb 2>/dev/null) || true
  [ "$(wc -w <<<"$debs")" = 1 ] || fail "cpack -G DEB made other than one .deb: $debs"
  local deb=$work/cpack/${debs#./} field
  for field in Package Version Maintainer Depends Architecture; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "$deb has no $field"
  done
  [ "$(dpkg-deb -f "$deb" Package)" = vornax21 ] || fail "$deb is the package '$(dpkg-deb -f "$deb" Package)'"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb has version $(dpkg-deb -f "$deb" Version), not $version"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  for needed in libc6 libstdc++6; do
    tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }' | grep -qxF "$needed" ||
      fail "$deb does not depend on $needed: $depends"
  done
  echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Package) $version, Depends: $depends"

  local root=$work/root
  dpkg-deb -x "$deb" "$root" || fail "dpkg-deb cannot unpack $deb"
  local usr=$root/usr
  check_installed_files "$usr" "$libdir" include "${files[@]}"
  [ -L "$usr/$libdir/libvornax21.so.${version%%.*}" ] || fail "$deb has no link libvornax21.so.${version%%.*}"
  [ -f "$usr/$libdir/libvornax21.so.$version" ] || fail "$deb has no libvornax21.so.$version"
  ( check_pkg_config "$consumers/pkg-config" "$work/pkg-config" "$usr" "$libdir" "$version" "$cc" )
  ( check_find_package "$consumers/find_package" "$work/find_package" "$usr" "$version" "$figures" "$@" )
  if [ -x "$usr/bin/vornax21" ]; then
    # calc's table gives the table fields in columns: the other figures.
    grep -v '\[' "$figures" >"$work/figures.txt"
    check_figures "$work/figures.txt" "$usr/bin/vornax21" calc "$request"
  fi
}

# The command's manual pages and bash completion as the build wrote them,
# against the command's own model of its subcommands and options
# (`vornax21 --command-model`): a page for the command and one for each
# subcommand, each rendering without a warning and naming every option; a
# completion that offers the subcommands, each subcommand's options, and the
# values an option allows.
check_command_docs() {
  local cli=$1 completion=$2 man_dir=${3:-} model
  model=$("$cli" --command-model) || fail "$cli --command-model failed"
  local program subcommands
  program=$(awk -F'\t' '$1 == "command" { print $2; exit }' <<<"$model")
  subcommands=$(awk -F'\t' -v p="$program" '$1 == "command" && $2 != p { print $2 }' <<<"$model")
  [ -n "$subcommands" ] || fail "$cli --command-model names no subcommand"
  # The options of COMMAND in the model, one name a line, sorted.
  options_of() { awk -F'\t' -v c="$1" '$1 == "option" && $2 == c { n = split($3, names, ","); for (i = 1; i <= n; i++) print names[i] }' <<<"$model" | sort; }

  if [ -n "$man_dir" ]; then
    local expected pages
    expected=$( (echo "$program.1"; for s in $subcommands; do echo "$program-$s.1"; done) | sort)
    pages=$(cd "$man_dir" && ls -- *.1 | sort)
    [ "$pages" = "$expected" ] || fail "$man_dir holds other pages than one for $program and each subcommand:"$'\n'"$pages"
    local command page text warnings
    for command in "$program" $subcommands; do
      page=$man_dir/$program-$command.1
      [ "$command" = "$program" ] && page=$man_dir/$program.1
      grep -q '^\.TH ' "$page" && grep -q '^\.SH NAME' "$page" && grep -q '^\.SH SYNOPSIS' "$page" ||
        fail "$page lacks .TH, NAME or SYNOPSIS"
      if command -v groff >/dev/null; then
        warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff cannot render $page"
        [ -z "$warnings" ] || fail "$page renders with warnings:"$'\n'"$warnings"
        # Long lines and no hyphenation, so that every option name stays whole.
        text=$(groff -man -Tascii -P-cbou -rHY=0 -rLL=2000n "$page" 2>/dev/null)
        local option
        for option in $(options_of "$command"); do
          grep -qF -- "$option" <<<"$text" || fail "$page does not name $option"
        done
      fi
    done
    echo "manual pages: $(tr '\n' ' ' <<<"$pages")"
  fi

  # The completion's replies for the words typed so far (the last one is
  # being completed), in a shell with nothing loaded but the completion.
  replies() {
    bash --norc --noprofile -c '. "$1" || exit 2
      shift
      COMP_WORDS=("$@")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE="$*"
      _vornax21 || exit 2
      printf "%s\n" "${COMPREPLY[@]}"' bash "$completion" "$@" | grep . | sort || true
  }
  # words typed|the replies expected (space-separated; empty: none, the
  # shell's own file names)
  local cases=(
    "$program |$(tr '\n' ' ' <<<"$subcommands")"
    "$program --v|--version"
    "$program batch --jo|--jobs"
    "$program batch --framing |crlf detect fixed newline"
    "$program compare --framing n|newline"
    "$program serve --log=j|json"
    "$program serve --log=|json text"
    "$program calc --factor |"
    "$program calc |"
  )
  local command
  for command in $subcommands; do
    cases+=("$program $command -|$(options_of "$command" | tr '\n' ' ')")
  done
  local c words expected got
  for c in "${cases[@]}"; do
    words=${c%%|*}
    expected=$(tr ' ' '\n' <<<"${c#*|}" | grep . | sort || true)
    # "word " ends with the empty word being completed; "=" is a word of
    # its own, as bash splits the line.
    local args=()
    read -ra args <<<"${words//=/ = }"
    [[ $words == *" " ]] && args+=("")
    got=$(replies "${args[@]}")
    [ "$got" = "$expected" ] ||
      fail "completing '$words' gives [$(tr '\n' ' ' <<<"$got")], not [$(tr '\n' ' ' <<<"$expected")]"
  done
  echo "completion: ${#cases[@]} cases as the model says"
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
  deb) check_deb "$@" ;;
  command_docs) check_command_docs "$@" ;;
  find_package) check_find_package "$@" ;;
  pkg_config) check_pkg_config "$@" ;;
  embedded) check_embedded "$@" ;;
  figures) check_figures "$@" ;;
  cobol_host) check_cobol_host "$@" ;;
  python_host) check_python_host "$@" ;;
  *) fail "unknown check '$command'" ;;
esac
