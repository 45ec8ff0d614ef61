#!/usr/bin/env bash
# The service's figures, each a ratio measured in one run on one server:
#   - requests/s of POST /v1/calc next to GET /healthz (the HTTP floor), with
#     wrk on keep-alive connections, 1, 16 and 64 of them;
#   - latency percentiles of /v1/calc at half of the peak rate, open loop,
#     with h2load --h1 --rps (a closed-loop tool under-reports slow answers);
#   - the JSON codec alone (parse a request, calculate, print the result)
#     against /v1/calc, per request and core;
#   - records/s of POST /v1/batch (octet-stream) next to `vornax21 batch` on
#     the same file, and `cat` of the file as the floor of reading it. The
#     client (batch_client) sends and reads on two threads: curl does both
#     on one, and on loopback its own copying would be what is measured.
#
#   bench/serve/run.sh [BUILD_DIR]     (DURATION=5 seconds a wrk run, RECORDS=1000000)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
[[ $build == /* ]] || build=$PWD/$build  # the run changes folder below
cli=$build/tools/vornax21
duration=${DURATION:-5}
records=${RECORDS:-1000000}
cd "$root"
for tool in wrk h2load; do
  command -v $tool >/dev/null || { echo "run.sh: $tool is missing (scripts/setup.sh --test installs it)" >&2; exit 2; }
done
[ -x "$cli" ] || { echo "run.sh: $cli is missing: build first (scripts/build.sh)" >&2; exit 2; }
cmake --build "$build" --target codec_bench batch_client >/dev/null

scratch=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

"$cli" serve --listen 127.0.0.1:0 2>"$scratch/serve.log" &
server=$!
for _ in $(seq 100); do grep -q 'listening on' "$scratch/serve.log" && break; sleep 0.05; done
url=$(grep -o 'http://127.0.0.1:[0-9]*' "$scratch/serve.log" | head -1)
threads=$(grep -o '([0-9]* threads)' "$scratch/serve.log" | tr -dc 0-9)
request=examples/requests/typical.json
echo "server: $url, $threads threads; machine: $(nproc) cores; wrk and h2load on the same machine"

rps() { sed -n 's/^Requests\/sec: *\([0-9]*\).*/\1/p'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "== requests/s, keep-alive, $duration s each (wrk)"
printf "%12s %12s %12s %8s\n" connections /healthz /v1/calc ratio
peak=0
for c in 1 16 64; do
  t=$((c < 4 ? c : 4))
  floor=$(wrk -t "$t" -c "$c" -d "${duration}s" "$url/healthz" | rps)
  calc=$(REQUEST=$request wrk -t "$t" -c "$c" -d "${duration}s" -s bench/serve/calc.lua "$url/v1/calc" | rps)
  printf "%12s %12s %12s %8s\n" "$c" "$floor" "$calc" "$(ratio "$calc" "$floor")"
  ((calc > peak)) && peak=$calc
done

echo
clients=16
rate=$((peak / 2))
per_client=$((rate / clients))
total=$((rate * duration))
echo "== /v1/calc latency at half the peak rate: $rate requests/s from $clients connections (h2load --h1 --rps)"
h2load --h1 -t 4 -c "$clients" --rps="$per_client" -n "$total" -d "$request" -H 'Content-Type: application/json' \
  --log-file="$scratch/h2load.log" "$url/v1/calc" >"$scratch/h2load.out"
grep -E '^(finished in|requests:|status codes:)' "$scratch/h2load.out"
cut -f3 "$scratch/h2load.log" | sort -n | awk '{ v[NR] = $1 } END {
  n = NR; split("50 90 99 99.9", p, " ");
  for (i = 1; i <= 4; i++) { k = int(n * p[i] / 100); if (k < 1) k = 1; printf "p%-5s %8.3f ms\n", p[i], v[k] / 1000 }
  printf "max    %8.3f ms\n", v[n] / 1000 }'

echo
echo "== the JSON codec alone (one core): parse the request, calculate, print the result"
"$build/bench/serve/codec_bench" "$request"

echo
echo "== records/s: POST /v1/batch (octet-stream) next to vornax21 batch on the same file, $records records"
python3 - "$scratch/records.bin" "$records" <<'PY'
import sys
cases = open("tests/data/conformance/cases.bin", "rb").read()
records = [cases[k * 541:k * 541 + 500] for k in range(len(cases) // 541)]
count = int(sys.argv[2])
with open(sys.argv[1], "wb") as out:
    for k in range(count):
        out.write(records[k % len(records)])
PY
best() {  # the best of three runs of "$@", in seconds
  local b=""
  for _ in 1 2 3; do
    local s e
    s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N)
    b=$(awk -v b="$b" -v t="$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')" 'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$b"
}
client=$build/bench/serve/batch_client
port=${url##*:}
target="/v1/batch?factor=1.0000"
# The same output, byte for byte, first.
"$cli" batch "$scratch/records.bin" "$scratch/cli.out" --factor 1.0000 -q
"$client" "$port" "$target" "$scratch/records.bin" "$scratch/serve.out" >/dev/null
cmp -s "$scratch/cli.out" "$scratch/serve.out" || { echo "run.sh: /v1/batch and vornax21 batch differ" >&2; exit 1; }
cli_file=$(best "$cli" batch "$scratch/records.bin" "$scratch/cli.out" --factor 1.0000 -q)
cli_null=$(best "$cli" batch "$scratch/records.bin" /dev/null --factor 1.0000 -q)
serve_1=$(best "$client" "$port" "$target" "$scratch/records.bin" --parts 1)
serve_4=$(best "$client" "$port" "$target" "$scratch/records.bin" --parts 4)
cat_s=$(best sh -c "cat '$scratch/records.bin' > /dev/null")
row() { printf "%-44s %8.3f s %12.0f records/s\n" "$1" "$2" "$(awk -v n="$records" -v s="$2" 'BEGIN { print n / s }')"; }
row "vornax21 batch, into a file" "$cli_file"
row "vornax21 batch, into /dev/null" "$cli_null"
row "POST /v1/batch, one request" "$serve_1"
row "POST /v1/batch, the file as 4 requests at once" "$serve_4"
printf "%-44s %8.3f s\n" "cat of the file (the floor of reading it)" "$cat_s"
echo "one request / vornax21 batch:     $(ratio "$cli_null" "$serve_1") (into /dev/null), $(ratio "$cli_file" "$serve_1") (into a file)"
echo "four requests / vornax21 batch:   $(ratio "$cli_null" "$serve_4") (into /dev/null), $(ratio "$cli_file" "$serve_4") (into a file)"
