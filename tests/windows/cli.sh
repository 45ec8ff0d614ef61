#!/usr/bin/env bash
# vornax21.exe as a user runs it, from the build machine, under Wine: the
# same bytes as the command line on Linux, and the same promises about
# files. One check per CTest test:
#
#   cli.sh examples WORK EXAMPLES -- VORNAX21...
#   cli.sh records WORK CONFORMANCE RECORDS_TOOL DLL -- VORNAX21...
#   cli.sh files WORK EXAMPLES RECORDS_TOOL CONFORMANCE -- VORNAX21...
#   cli.sh packaged WORK EXAMPLES -- VORNAX21...
#   cli.sh routine WORK EXAMPLES OLD_ROUTINE DATA_SYMBOL -- VORNAX21...
#
# VORNAX21... is the command that runs the program (the emulator, then
# vornax21.exe); RECORDS_TOOL runs through the same emulator. The examples
# check also runs against the Linux build, so that the stored results both
# builds are compared with are the Linux build's own bytes.
#
# Each prints what it checked and exits non-zero, saying why, on the first
# fault.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The arguments before "--" into `args`, the command after it into `cli`.
split_command() {
  args=() cli=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    args+=("$1")
    shift
  done
  shift
  cli=("$@")
  emulator=("${cli[@]:0:${#cli[@]}-1}")
}

# Runs vornax21 with the arguments given, standard output to $out and
# standard error to $err; sets $status.
run() {
  status=0
  "${cli[@]}" "$@" >"$out" 2>"$err" || status=$?
}

# The status and the bytes of standard output and of files that a check
# expects.
expect_status() {
  [ "$status" -eq "$1" ] || fail "$2: exit status $status, not $1; stderr: $(cat "$err")"
}
expect_same() {
  cmp -s "$1" "$2" || fail "$3: $1 differs from $2 ($(cmp "$1" "$2" 2>&1 | head -n 1))"
}
# The files of a directory other than $out and $err, sorted, one a line.
files_in() {
  (cd "$1" && find . -mindepth 1 -maxdepth 1 ! -name .out ! -name .err -printf '%P\n' | LC_ALL=C sort)
}

# Every example request: calc --json gives the stored result byte for byte
# (JSON with "\n" line ends), calc gives the figures that explain ends with,
# and the request is read from a path that begins with "/" (a path, not a
# Windows-style option).
check_examples() {
  local work=$1 examples=$2 request stored count=0
  mkdir -p "$work"
  out=$work/.out err=$work/.err
  for request in "$examples"/*.json; do
    case $request in *.result.json) continue ;; esac
    stored=${request%.json}.result.json
    run calc --json "$request"
    expect_status 0 "calc --json $request"
    expect_same "$out" "$stored" "calc --json $request (the stored result)"
    run calc "$request"
    expect_status 0 "calc $request"
    cp "$out" "$work/table.txt"
    run explain "$request"
    expect_status 0 "explain $request"
    [ "$(tail -c "$(wc -c <"$work/table.txt")" "$out" | cmp - "$work/table.txt" && echo same)" = same ] ||
      fail "explain $request does not end with the figures of calc"
    count=$((count + 1))
  done
  [ "$count" -ge 20 ] || fail "only $count example requests in $examples"
  echo "calc --json, calc and explain of $count example requests: the stored bytes"
}

# The conformance records with factor 1.0000 through batch, byte for byte:
# fixed and crlf files, a ring of buffers that wraps many times, standard
# input as a file and as a pipe (binary: the records hold "\r\n", "\n" and
# Ctrl+Z bytes), batch --library with the DLL loaded from a path that is
# not ASCII, decode then encode giving the records back, and compare of
# files that agree and that differ.
check_records() {
  local work=$1 conformance=$2 tool=$3 dll=$4 count
  rm -rf "$work" && mkdir -p "$work"
  out=$work/.out err=$work/.err
  count=$("${emulator[@]}" "$tool" "$conformance" fixed "$work/sent.bin" "$work/expected.bin" | tr -d '\r')
  "${emulator[@]}" "$tool" "$conformance" crlf "$work/sent.crlf" "$work/expected.crlf" >/dev/null
  run batch "$work/sent.bin" "$work/results.bin" --factor 1.0000 --summary "$work/summary.json" -q
  expect_status 0 "batch of $count fixed records"
  expect_same "$work/results.bin" "$work/expected.bin" "batch of $count fixed records"
  grep -q "^  \"records\": $count,\$" "$work/summary.json" || fail "the summary does not count $count records"
  run batch "$work/sent.crlf" "$work/results.crlf" --factor 1.0000 -j 3 --chunk-records 7 -q
  expect_status 0 "batch of crlf records, 3 threads, chunks of 7"
  expect_same "$work/results.crlf" "$work/expected.crlf" "batch of crlf records, 3 threads, chunks of 7"
  run batch - - --factor 1.0000 -q <"$work/sent.crlf"
  expect_status 0 "batch - - from a file"
  expect_same "$out" "$work/expected.crlf" "batch - - with standard input from a file"
  status=0
  "${cli[@]}" batch - - --factor 1.0000 -q <"$work/sent.crlf" 2>"$err" | cat >"$out" || status=$?
  expect_status 0 "batch - - through pipes"
  expect_same "$out" "$work/expected.crlf" "batch - - with standard input and output pipes"

  mkdir -p "$work/Größe €"
  cp "$dll" "$work/Größe €/VORNAX21 €.dll"
  run batch "$work/sent.bin" "$work/library.bin" --factor 1.0000 --library "$work/Größe €/VORNAX21 €.dll" -q
  expect_status 0 "batch --library"
  expect_same "$work/library.bin" "$work/expected.bin" "batch --library with the DLL"

  run compare "$work/expected.bin" "$work/results.crlf"
  expect_status 0 "compare of the same results, fixed and crlf"
  run compare "$work/sent.bin" "$work/expected.bin" --json --html "$work/report.html" --differences "$work/differing.jsonl"
  expect_status 1 "compare of requests and results"
  grep -q "^  \"records\": $count,\$" "$out" || fail "compare --json does not count $count records"
  grep -q $'\r' "$out" && fail "compare --json wrote a carriage return"
  [ -s "$work/report.html" ] || fail "compare --html wrote no page"
  [ "$(grep -c '"record"' "$work/differing.jsonl")" -eq "$(sed -n 's/^  "differing": \([0-9]*\),$/\1/p' "$out")" ] ||
    fail "compare --differences does not hold one line per differing record"
  cp "$out" "$work/compare.json"
  run compare - "$work/expected.bin" --json <"$work/sent.bin"
  expect_status 1 "compare with EXPECTED from standard input"
  expect_same "$out" "$work/compare.json" "compare's report from standard input"

  run decode "$work/sent.bin" -o "$work/sent.jsonl"
  expect_status 0 "decode"
  [ "$(grep -c . "$work/sent.jsonl")" -eq "$count" ] || fail "decode did not write one line per record"
  grep -q $'\r' "$work/sent.jsonl" && fail "decode wrote a carriage return"
  run encode --jsonl "$work/sent.jsonl" -o "$work/back.bin"
  expect_status 0 "encode --jsonl"
  expect_same "$work/back.bin" "$work/sent.bin" "decode then encode"
  echo "batch of $count conformance records (fixed, crlf, 3 threads, stdin and stdout as file and pipe, the DLL" \
    "through --library) and decode then encode: the expected bytes; compare: agreement and differences found"
}

# Paths that are not ASCII, outputs put in place whole or not at all, a
# refused input or run leaving nothing behind, a run killed while it writes,
# a closed pipe, failed writes and the exit statuses.
check_files() {
  local work=$1 examples=$2 tool=$3 conformance=$4
  local dir="$work/Größe €"
  rm -rf "$work" && mkdir -p "$dir"
  out=$work/.out err=$work/.err
  "${emulator[@]}" "$tool" "$conformance" fixed "$dir/sent.bin" "$dir/expected.bin" >/dev/null
  cp "$examples/typical.json" "$dir/tÿpical €.json"

  # Unicode paths, in and out, and in messages.
  run calc --json "$dir/tÿpical €.json" -o "$dir/résultat €.json"
  expect_status 0 "calc of a request with a Unicode path"
  expect_same "$dir/résultat €.json" "$examples/typical.result.json" "calc -o to a Unicode path"
  run calc "$dir/nicht da €.json"
  expect_status 2 "calc of a missing file"
  grep -qF "nicht da €.json: cannot open" "$err" || fail "the message does not name the missing file: $(cat "$err")"
  grep -q $'\r' "$err" && fail "a message ends its line with \"\\r\\n\""
  # On a console (a terminal, here through script(1)) the message is
  # written as UTF-16 and comes out as the same text.
  if command -v script >/dev/null; then
    (cd "$dir" && timeout 60 script -qec "$(printf '%q ' "${cli[@]}" calc "nicht da €.json")" /dev/null) >"$out" 2>&1 ||
      true
    grep -qF "nicht da €.json: cannot open" "$out" || fail "the message on a console is not the text: $(cat -v "$out")"
  fi

  # An existing output is replaced whole by a run that succeeds, and kept
  # as it was by one that is refused; nothing else is left in the folder.
  local before
  before=$(files_in "$dir")
  printf 'old\n' >"$dir/out €.bin"
  head -c 700 "$dir/sent.bin" >"$work/short.bin"
  run batch "$work/short.bin" "$dir/out €.bin" --factor 1.0000 -q
  expect_status 1 "batch of a file that is not whole records"
  grep -q 'not a file of whole records' "$err" || fail "no message for a file of part records: $(cat "$err")"
  [ "$(cat "$dir/out €.bin")" = old ] || fail "a refused batch changed its output"
  run batch "$dir/sent.bin" "$dir/out €.bin" --factor 1.0000 -q
  expect_status 0 "batch over an existing output"
  expect_same "$dir/out €.bin" "$dir/expected.bin" "batch over an existing output"
  [ "$(files_in "$dir")" = "$(printf '%s\n' "$before" "out €.bin" | LC_ALL=C sort)" ] ||
    fail "files left beside the output: $(files_in "$dir")"

  # An output that is a symbolic link: the file it leads to is replaced,
  # the link stays.
  printf 'old\n' >"$work/target €.bin"
  ln -s "target €.bin" "$work/link.bin"
  run batch "$dir/sent.bin" "$work/link.bin" --factor 1.0000 -q
  expect_status 0 "batch to a symbolic link"
  [ -L "$work/link.bin" ] || fail "the symbolic link was replaced by a file"
  expect_same "$work/target €.bin" "$dir/expected.bin" "batch through a symbolic link"

  # A refused request writes no output; a refused run (the output is the
  # input) touches nothing.
  printf '{"type_code": "329"}\n' >"$work/no-factor.json"
  run calc "$work/no-factor.json" -o "$work/never.txt"
  expect_status 1 "calc of a request without its adjustment_factor"
  grep -q adjustment_factor "$err" || fail "the refusal does not name adjustment_factor: $(cat "$err")"
  [ ! -e "$work/never.txt" ] || fail "a refused request left an output"
  cp "$dir/sent.bin" "$work/sent.copy"
  run batch "$dir/sent.bin" "$dir/sent.bin" --factor 1.0000 -q
  expect_status 2 "batch whose output is its input"
  status=0
  "${cli[@]}" batch - - --factor 1.0000 -q <"$dir/sent.bin" >>"$dir/sent.bin" 2>"$err" || status=$?
  expect_status 2 "batch whose standard output is its input"
  expect_same "$dir/sent.bin" "$work/sent.copy" "an input refused as its own output"

  # A device is written in place; a folder is no output.
  run calc "$examples/typical.json" -o NUL
  expect_status 0 "calc -o NUL"
  [ ! -s "$out" ] || fail "calc -o NUL wrote to standard output"
  run calc "$examples/typical.json" -o "$dir"
  expect_status 2 "calc -o a folder"
  grep -q 'is a directory' "$err" || fail "no message for a folder as the output: $(cat "$err")"

  # A read-only output is refused before the run, as Windows refuses to
  # replace it.
  printf 'kept\n' >"$work/read-only.bin"
  chmod a-w "$work/read-only.bin"
  run batch "$dir/sent.bin" "$work/read-only.bin" --factor 1.0000 -q
  expect_status 2 "batch to a read-only output"
  grep -q 'is read-only' "$err" || fail "no message for a read-only output: $(cat "$err")"
  [ "$(cat "$work/read-only.bin")" = kept ] || fail "a read-only output was replaced"

  # Killed while it writes: the old output stays and the temporary file is
  # gone (the system deletes it with the process).
  printf 'old\n' >"$work/killed.bin"
  mkfifo "$work/feed"
  "${cli[@]}" batch - "$work/killed.bin" --factor 1.0000 -q <"$work/feed" >/dev/null 2>"$err" &
  local pid=$! waited=0
  exec 7>"$work/feed"
  cat "$dir/sent.bin" >&7
  until compgen -G "$work/.killed.bin.tmp-*" >/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
    [ "$waited" -lt 200 ] || fail "batch made no temporary output in 20 s"
  done
  kill -TERM "$pid"
  wait "$pid" || true
  exec 7>&-
  waited=0
  while compgen -G "$work/.killed.bin.tmp-*" >/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
    [ "$waited" -lt 50 ] || fail "a killed batch left its temporary output: $(ls -a "$work")"
  done
  [ "$(cat "$work/killed.bin")" = old ] || fail "a killed batch changed its output"

  # A closed pipe ends the run quietly; failed writes are named, exit 2.
  set +e
  "${cli[@]}" decode "$dir/sent.bin" 2>"$err" | head -c 10 >/dev/null
  status=${PIPESTATUS[0]}
  set -e
  [ "$status" -eq 141 ] || fail "decode into a closed pipe: exit status $status, not 141"
  [ ! -s "$err" ] || fail "decode into a closed pipe said: $(cat "$err")"
  if [ -c /dev/full ]; then
    run calc "$examples/typical.json" -o /dev/full
    expect_status 2 "calc -o /dev/full"
    grep -q '/dev/full: cannot write' "$err" || fail "no message for a full device: $(cat "$err")"
    status=0
    "${cli[@]}" calc "$examples/typical.json" >/dev/full 2>"$err" || status=$?
    expect_status 2 "calc onto a full standard output"
    grep -q 'standard output: cannot write' "$err" || fail "no message for a full standard output: $(cat "$err")"
  fi
  run batch "$dir/sent.bin" "$work/x.bin" --factor 1.0000 --jobs 0
  expect_status 2 "batch --jobs 0"
  grep -q -- '--jobs: a whole number from 1 to' "$err" || fail "no usage message for --jobs 0: $(cat "$err")"
  run frob
  expect_status 2 "an unknown subcommand"
  echo "Unicode paths, outputs replaced whole or kept, through a link, refused runs leaving nothing, a killed run," \
    "a closed pipe, failed writes and usage errors: as on Linux"
}

# batch --library with a routine that misbehaves (tests/compare/old_routine.c
# as a DLL): whatever it does to its process or its records, exit status 2,
# a message naming the record and what happened, the output neither made nor
# replaced, standard output included, nothing left in the folder; what it
# prints is shown on stderr as its own, apart from the results; a DLL whose
# VORNAX21 is data is refused.
check_routine() {
  local work=$1 examples=$2 old=$3 data=$4 fault message output k before
  rm -rf "$work" && mkdir -p "$work"
  out=$work/.out err=$work/.err
  run encode "$examples/typical.json"
  expect_status 0 "encode of the typical request"
  for k in $(seq 20); do cat "$out"; done >"$work/requests.bin"
  cp "$old" "$work/old.dll"
  cp "$data" "$work/data.dll"
  printf 'as it was\n' >"$work/kept.bin"
  before=$(files_in "$work")
  local stopped="; the run was stopped and no output was written"
  while IFS='|' read -r fault message; do
    for output in "$work/kept.bin" -; do
      status=0
      OLD_ROUTINE_FAULT=$fault "${cli[@]}" batch "$work/requests.bin" "$output" --factor 1 -q --call-timeout 1 \
        --library "$work/old.dll" >"$out" 2>"$err" || status=$?
      expect_status 2 "batch --library with a routine that does '$fault', into $output"
      grep -qF "requests.bin: record 6: $work/old.dll: VORNAX21 $message$stopped" "$err" ||
        fail "the message for '$fault' is not '$message': $(cat "$err")"
      [ ! -s "$out" ] || fail "'$fault' into $output wrote to standard output"
      [ "$(cat "$work/kept.bin")" = "as it was" ] || fail "'$fault' changed the output"
      [ "$(files_in "$work")" = "$before" ] || fail "'$fault' left files behind: $(files_in "$work")"
    done
  done <<'FAULTS'
exit|ended its process with exit status 0 during the call
null|crashed (exception 0xC0000005, an access violation) during the call
abort|ended its process with exit status 3 during the call
overrun|wrote past the end of its CalcRecord of 500 bytes (guard bytes 500 to 539 from its start changed)
hang|did not return within 1 second (--call-timeout), so its process was killed
result|returned 4 as its function result, not 0
FAULTS
  run batch "$work/requests.bin" "$work/kept.bin" --factor 1 -q --library "$work/data.dll"
  expect_status 2 "batch --library with a DLL whose VORNAX21 is data"
  grep -qF "data.dll: the library's VORNAX21 is not a function" "$err" ||
    fail "a data VORNAX21 was not refused: $(cat "$err")"

  status=0
  OLD_ROUTINE_FAULT=print "${cli[@]}" batch "$work/requests.bin" - --factor 1 -q --library "$work/old.dll" \
    >"$work/printed.bin" 2>"$err" || status=$?
  expect_status 0 "batch --library with a routine that prints"
  grep -qF "[$work/old.dll] old routine loaded" "$err" || fail "the routine's first line is not shown: $(cat "$err")"
  grep -qF "[$work/old.dll] old routine: record 20 done" "$err" ||
    fail "the routine's last line is not shown: $(cat "$err")"
  run batch "$work/requests.bin" "$work/quiet.bin" --factor 1 -q --library "$work/old.dll"
  expect_status 0 "batch --library with a routine that does not print"
  expect_same "$work/printed.bin" "$work/quiet.bin" "the results of a routine that prints"
  echo "batch --library: a routine's exit, crash, abort, overrun, hang and function result stop the run naming the" \
    "record and leave no output; a data VORNAX21 is refused; what a routine prints is shown apart from the results"
}

# The zip's vornax21.exe, run where it was unpacked with nothing beside it
# but the zip's own files: it carries the calculation and needs no DLL.
check_packaged() {
  local work=$1 examples=$2
  mkdir -p "$work"
  out=$work/.out err=$work/.err
  run --version
  expect_status 0 "--version"
  grep -q '^vornax21 [0-9]' "$out" || fail "--version does not name the program: $(cat "$out")"
  run calc --json "$examples/typical.json"
  expect_status 0 "calc --json of the typical request"
  expect_same "$out" "$examples/typical.result.json" "calc --json of the typical request"
  echo "the packaged vornax21.exe: --version names the program, calc --json gives the stored result"
}

check=${1:-}
shift || true
split_command "$@"
case "$check" in
  examples) check_examples "${args[@]}" ;;
  records) check_records "${args[@]}" ;;
  files) check_files "${args[@]}" ;;
  packaged) check_packaged "${args[@]}" ;;
  routine) check_routine "${args[@]}" ;;
  *) fail "unknown check '$check'" ;;
esac
