#!/usr/bin/env bash
# The SQL tests' PostgreSQL: a cluster of their own for one CTest run, and
# pg_regress against it. One CTest test a command:
#
#   cluster.sh exports MODULE EXPORTS
#       the module's dynamic symbols are exactly those of EXPORTS
#   cluster.sh start STATE BUILD_DIR BINDIR CLI SOURCE_DIR
#       installs the component postgres into pg_config's folders, makes a
#       cluster with initdb as the user postgres in a temporary folder,
#       starts it on a Unix socket there (no TCP), writes the files the tests
#       load with COPY beside it, and records it all in STATE
#   cluster.sh regress STATE PG_REGRESS INPUT_DIR OUTPUT_DIR TEST
#       pg_regress runs INPUT_DIR/sql/TEST.sql on a database of its own and
#       holds its output against INPUT_DIR/expected/TEST.out
#   cluster.sh stop STATE
#       stops the cluster and removes its folder; fails when the server's log
#       shows a backend that crashed
#   cluster.sh skip REASON
#       says why the tests cannot run here
#
# Exit status 77 is a skip (CTest's SKIP_RETURN_CODE), with the reason.
# Installing into pg_config's folders and running the server as another user
# need root. If CTest itself goes away before the cluster is stopped, a
# watchdog started with the cluster stops it.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

skip() {
  echo "skipped: $*"
  exit 77
}

as_postgres() {
  (cd "$dir" && runuser -u postgres -- "$@")
}

# Stops the cluster of the STATE file, if any, and removes what it made.
stop_cluster() {
  local state=$1
  [ -f "$state" ] || return 0
  local dir="" bindir="" watchdog=""
  # shellcheck disable=SC1090
  . "$state"
  case $dir in
    */vornax21-postgres.*) ;;
    *) fail "$state names no cluster folder of these tests: '$dir'" ;;
  esac
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_postgres "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 ||
      as_postgres "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  fi
  if [ -n "$watchdog" ] && [ "$watchdog" != "$$" ]; then
    kill "$watchdog" 2>/dev/null || true
  fi
  rm -rf "$dir"
  rm -f "$state"
}

command_exports() {
  local module=$1 list=$2 expected exported
  expected=$(sort "$list")
  exported=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort)
  if [ "$exported" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$exported") >&2 || true
    fail "$module exports other symbols than the install scripts' functions (< expected, > exported)"
  fi
  echo "$module: exports exactly" $exported
}

command_start() {
  local state=$1 build=$2 cli=$4 source=$5
  bindir=$3 # global, as dir is: the clean-up on exit needs them
  [ "$(id -u)" -eq 0 ] ||
    skip "the SQL tests install the extension into pg_config's folders and run PostgreSQL as the user postgres: run them as root"
  id postgres >/dev/null 2>&1 || skip "no user postgres (postgresql-15 makes it)"
  command -v runuser >/dev/null || skip "no runuser (util-linux)"
  for program in initdb pg_ctl psql; do
    [ -x "$bindir/$program" ] || skip "no $bindir/$program (postgresql-15)"
  done
  stop_cluster "$state" # one a run: a cluster left by a run that was killed goes first

  local log
  log=$(mktemp)
  cmake --install "$build" --component postgres >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; fail "cmake --install $build --component postgres failed"; }
  rm -f "$log"

  dir=$(mktemp -d "${TMPDIR:-/tmp}/vornax21-postgres.XXXXXX")
  # Until the cluster is recorded, a failure removes what was made.
  # shellcheck disable=SC2154
  trap 'status=$?; if [ $status -ne 0 ]; then
          [ -f "$dir/server.log" ] && tail -n 20 "$dir/server.log" >&2
          [ -f "$dir/data/postmaster.pid" ] && as_postgres "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1
          rm -rf "$dir"; fi' EXIT
  chmod 755 "$dir"
  runuser -u postgres -- test -x "$dir" || fail "the user postgres cannot reach $dir (TMPDIR)"
  mkdir -m 700 "$dir/data"
  mkdir -m 755 "$dir/socket" "$dir/files"
  chown postgres: "$dir/data" "$dir/socket"
  touch "$dir/server.log"
  chown postgres: "$dir/server.log"

  as_postgres "$bindir/initdb" -D "$dir/data" -U postgres --auth=trust --encoding=UTF8 --locale=C --no-sync \
    --no-instructions >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; fail "initdb failed"; }
  # The socket's folder and the socket are the postgres user's alone (root
  # reaches them too): no TCP, and no other user on the machine connects.
  cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$dir/socket'
unix_socket_permissions = 0700
port = 5432
fsync = off
max_worker_processes = 24
max_parallel_workers = 16
EOF
  as_postgres "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null ||
    fail "the server did not start"

  # What the tests load with COPY, where the server (the user postgres) reads it:
  # the conformance vectors as one line of hex a case, the example requests
  # with their results and the command line's sheets as CSV.
  local conformance=$source/tests/data/conformance
  od -An -v -tx1 -w541 "$conformance/cases.bin" | tr -d ' ' >"$dir/files/cases.hex"
  od -An -v -tx1 -w522 "$conformance/expected.bin" | tr -d ' ' >"$dir/files/expected.hex"
  local request name sheet
  for request in "$source"/examples/requests/*.json; do
    case $request in *.result.json) continue ;; esac
    name=$(basename "$request" .json)
    sheet=$("$cli" explain --json "$request") || fail "vornax21 explain --json $request failed"
    printf '%s,"%s","%s","%s"\n' "$name" "$(sed 's/"/""/g' "$request")" \
      "$(sed 's/"/""/g' "${request%.json}.result.json")" "${sheet//\"/\"\"}"
  done >"$dir/files/examples.csv"
  chmod 644 "$dir/files"/*

  # The watchdog: should CTest end without running cluster_stop, it stops
  # the cluster; cluster_stop ends it.
  printf 'dir=%q\nbindir=%q\nport=5432\n' "$dir" "$bindir" >"$state"
  trap - EXIT
  setsid bash "$0" watch "$state" "$PPID" </dev/null >/dev/null 2>&1 &
  echo "watchdog=$!" >>"$state"
  echo "PostgreSQL $("$bindir/pg_ctl" --version | awk '{print $3}') running in $dir, socket $dir/socket only"
}

command_watch() {
  local state=$1 parent=$2
  while kill -0 "$parent" 2>/dev/null && [ -f "$state" ]; do sleep 2; done
  stop_cluster "$state"
}

command_regress() {
  local state=$1 pg_regress=$2 input=$3 output=$4 test=$5
  [ -f "$state" ] || skip "no cluster: postgres.cluster_start did not start one (see its output)"
  [ -x "$pg_regress" ] || skip "no $pg_regress (postgresql-server-dev-15)"
  local dir bindir port
  # shellcheck disable=SC1090
  . "$state"
  rm -rf "$output"
  mkdir -p "$output"
  if ! VORNAX21_TEST_FILES=$dir/files "$pg_regress" --bindir="$bindir" --host="$dir/socket" \
    --port="$port" --user=postgres --dbname="vornax21_$test" --inputdir="$input" --outputdir="$output" "$test"; then
    [ -f "$output/regression.diffs" ] && cat "$output/regression.diffs"
    fail "pg_regress: $test differs from $input/expected/$test.out (results in $output/results)"
  fi
}

command_stop() {
  local state=$1
  [ -f "$state" ] || { echo "no cluster to stop"; return 0; }
  local dir
  # shellcheck disable=SC1090
  dir=$(. "$state" && echo "$dir")
  local crashes=""
  [ -f "$dir/server.log" ] && crashes=$(grep -E 'terminated by signal|was terminated by exception|PANIC:' "$dir/server.log" || true)
  stop_cluster "$state"
  [ -z "$crashes" ] || fail "a server process crashed during the tests:
$crashes"
  echo "stopped; $dir removed"
}

command=${1:-}
shift || true
case $command in
  exports) command_exports "$@" ;;
  start) command_start "$@" ;;
  watch) command_watch "$@" ;;
  regress) command_regress "$@" ;;
  stop) command_stop "$@" ;;
  skip) skip "$1" ;;
  *) fail "unknown command '$command'" ;;
esac
