#!/usr/bin/env bash
# The extension's figure, as ratios measured in one run on one server: a
# query that calls the entry on every row of a table of a million
# CalcRecords,
#
#   SELECT sum(length(vornax21_call(calc, ADJUSTMENT))) FROM records
#
# against the same query without the call (SELECT sum(length(calc)) FROM
# records: the scan, the row and the aggregate), serially and with 4
# parallel workers (the leader takes rows too, as by default). The records
# are the benchmarks' mixed corpus (10,000 requests, each 100 times over).
# Each query is timed by EXPLAIN ANALYZE's execution time (nothing is sent
# to the client); ROUNDS rounds (default 3) alternate the two, after a
# warm-up scan, and the median of the rounds' ratios is the figure.
#
#   bench/postgres/run.sh [BUILD_DIR]   (default build-bench; run as root: it
#                                        installs the extension into pg_config's
#                                        folders and starts its own cluster)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
rounds=${ROUNDS:-3}
cluster=$root/bindings/postgres/tests/cluster.sh
[ "$(id -u)" -eq 0 ] || { echo "run.sh: run as root (it installs the extension and runs PostgreSQL as postgres)" >&2; exit 2; }
bindir=$(pg_config --bindir)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORNAX21_BUILD_BENCH=ON -DVORNAX21_BUILD_POSTGRES=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target vornax21_postgres vornax21_cli vornax21_call_mix >/dev/null

state=$(mktemp -u "$build/bench-cluster.XXXXXX")
trap 'bash "$cluster" stop "$state" >/dev/null' EXIT
bash "$cluster" start "$state" "$build" "$bindir" "$build/tools/vornax21" "$root"
# shellcheck disable=SC1090
dir=$(. "$state" && echo "$dir")
# shellcheck disable=SC1090
port=$(. "$state" && echo "$port")

# The corpus as one line of hex a record, where the server reads it.
"$build/bench/vornax21_call_mix" --write "$dir/files/corpus.bin" 10000
od -An -v -tx1 -w501 "$dir/files/corpus.bin" | tr -d ' ' | cut -c1-1000 >"$dir/files/corpus.hex"
chmod 644 "$dir/files/corpus.hex"

sql() { "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir/socket" -p "$port" -U postgres "$@"; }
sql -d postgres -c 'CREATE DATABASE bench'
sql -d bench <<EOF
CREATE EXTENSION vornax21;
CREATE TABLE corpus (n int GENERATED ALWAYS AS IDENTITY, hex text);
COPY corpus (hex) FROM '$dir/files/corpus.hex';
CREATE TABLE records AS
SELECT (g - 1) * 10000 + n AS n, decode(hex, 'hex') AS calc FROM corpus, generate_series(1, 100) g;
ALTER TABLE records SET (parallel_workers = 4);
VACUUM (FREEZE, ANALYZE) records;
EOF

# The execution time of a query in ms, and the workers it launched.
adjustment="'\\x20202020202020202020202020303130333730'::bytea" # factor 1.0370
timed() {
  local workers=$1 query=$2
  sql -d bench -At <<EOF | awk '/Workers Launched/ { w = $NF } /Execution Time/ { t = $3 } END { printf "%s %s\n", t, (w == "" ? 0 : w) }'
SET max_parallel_workers_per_gather = $workers;
EXPLAIN (ANALYZE, TIMING OFF) $query;
EOF
}
call="SELECT sum(length(vornax21_call(calc, $adjustment))) FROM records"
floor="SELECT sum(length(calc)) FROM records"

rows=$(sql -d bench -At -c "SELECT count(*) FROM records")
echo "== $rows records, $(sql -d bench -At -c "SELECT pg_size_pretty(pg_table_size('records'))")"
echo "PostgreSQL $("$bindir/pg_ctl" --version | awk '{print $3}'); machine: $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
sql -d bench -At -c "$call" >/dev/null # warm-up: the table into the page cache, the module loaded
for workers in 0 4; do
  echo
  [ "$workers" -eq 0 ] && echo "== serial" || echo "== 4 parallel workers (and the leader)"
  printf "%6s %14s %14s %10s %10s %8s\n" round "call ms" "floor ms" "call ns/row" "floor ns/row" ratio
  ratios=()
  for round in $(seq "$rounds"); do
    read -r call_ms launched < <(timed "$workers" "$call")
    read -r floor_ms _ < <(timed "$workers" "$floor")
    [ "$launched" -eq "$workers" ] || echo "run.sh: $launched workers launched, not $workers" >&2
    ratio=$(awk -v c="$call_ms" -v f="$floor_ms" 'BEGIN { printf "%.2f", c / f }')
    ratios+=("$ratio")
    awk -v r="$round" -v c="$call_ms" -v f="$floor_ms" -v q="$ratio" -v n="$rows" \
      'BEGIN { printf "%6d %14.1f %14.1f %10.1f %10.1f %8s\n", r, c, f, c * 1e6 / n, f * 1e6 / n, q }'
  done
  printf 'median ratio: %s\n' "$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')"
done
