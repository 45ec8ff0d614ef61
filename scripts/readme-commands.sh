#!/usr/bin/env bash
# Runs the documentation's runnable command blocks as a reader would type
# them, so that what the documents tell cannot drift from what works. A block
# is runnable when the line before its ```sh fence is the HTML comment
#
#   <!-- runnable -->
#
# which GitHub does not show (indented, as in a list, with the fence and
# its lines: the lines are run without the fence's indent, as
# tests/docs/check_docs.py reads them). Mark only a block that runs as written on a
# machine with what plain scripts/setup.sh installs, from the repository's
# root, after the blocks before it (a server that keeps running, or a file
# the reader must bring, does not belong in one).
#
#   scripts/readme-commands.sh [--list] [FILE.md...]
#
# Without files: README.md, then every other Markdown file of the checkout
# that marks a block. Each block runs in its own `bash -e -o pipefail` from
# the root of the checkout this script is in, in order; the first that fails
# ends the run with its file and line. --list prints the blocks instead.
# DESTDIR is set to a scratch folder for the run (unless it is set already),
# so that an install into a system folder (`cmake --install build --prefix
# /opt/vornax21`) lands below it and leaves the machine as it was.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
marker='<!-- runnable -->'
marker_line='^[[:space:]]*<!--[[:space:]]*runnable[[:space:]]*-->[[:space:]]*$'

list=0
if [ "${1:-}" = --list ]; then
  list=1
  shift
fi
files=("$@")
if ((${#files[@]} == 0)); then
  files=(README.md)
  others=$(cd "$root" && { git ls-files -- '*.md' 2>/dev/null || find . -name '*.md' -not -path './build*'; } |
    sed 's|^\./||' | sort | xargs -r grep -lE -- "$marker_line" | grep -vx README.md || true)
  [ -n "$others" ] && mapfile -t -O 1 files <<<"$others"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Each marked block of FILE into its own script in the scratch folder, named
# by its place; a marker that is not right before a fence is an error.
blocks=()
for file in "${files[@]}"; do
  [ -f "$root/$file" ] || { echo "readme-commands: no $file in $root" >&2; exit 2; }
  awk -v file="$file" -v marker="$marker" -v marker_line="$marker_line" -v out="$scratch/block" '
    armed {
      if ($0 !~ /^[[:space:]]*```(sh|bash|shell)[[:space:]]*$/) {
        printf "readme-commands: %s:%d: %s is not right before a ```sh block\n", file, armed, marker > "/dev/stderr"
        armed = 0; exit 2
      }
      armed = 0; n++; name = sprintf("%s-%03d-%d", out, n, NR + 1)
      printf "# %s:%d\n", file, NR + 1 > name
      match($0, /^[[:space:]]*/); indent = RLENGTH
      inside = 1; next
    }
    inside && /^[[:space:]]*```[[:space:]]*$/ { inside = 0; close(name); next }
    inside {
      head = substr($0, 1, indent)
      print (head ~ /^[[:space:]]*$/ ? substr($0, indent + 1) : $0) > name; next
    }
    $0 ~ marker_line { armed = NR }
    END { if (armed || inside) { printf "readme-commands: %s: unfinished runnable block\n", file > "/dev/stderr"; exit 2 } }
  ' "$root/$file" || exit 2
  for block in "$scratch"/block-*; do
    [ -e "$block" ] || continue
    mv "$block" "$scratch/$((${#blocks[@]} + 1)).sh"
    blocks+=("$scratch/$((${#blocks[@]} + 1)).sh")
  done
done
if ((${#blocks[@]} == 0)); then
  echo "readme-commands: no runnable block in ${files[*]}" >&2
  exit 2
fi

export DESTDIR=${DESTDIR:-$scratch/destdir}
for block in "${blocks[@]}"; do
  place=$(head -n 1 "$block" | sed 's/^# //')
  if ((list)); then
    echo "== $place"
    tail -n +2 "$block"
    continue
  fi
  echo "== $place" >&2
  tail -n +2 "$block" | sed 's/^/   /' >&2
  status=0
  (cd "$root" && bash -e -o pipefail "$block") || status=$?
  if ((status != 0)); then
    echo "readme-commands: the block at $place failed (exit status $status)" >&2
    exit 1
  fi
done
((list)) || echo "readme-commands: ${#blocks[@]} blocks ran" >&2
