#!/usr/bin/env bash
# Installs what is missing, then runs: the set-up a newcomer has (a fresh
# clone with plain setup.sh's packages, the demo and the documents' runnable
# commands); the robustness stages (the whole suite under ASan and UBSan, the
# fuzz targets' corpus replays among it; the concurrency test, batch's
# pipeline and the service under ThreadSanitizer; the four fuzz targets for a
# bounded time on the seed corpus); the Windows builds (both presets, tested
# under Wine); the WebAssembly build (its Node and Chromium tests); and the
# whole test suite of the plain build, the SQL and Dask tests among it.
#
#   scripts/test.sh [STAGE...]   stages: setup asan tsan fuzz windows wasm main (default: all)
#
# JOBS sets the build parallelism of the robustness stages (default: all
# cores); FUZZ_SECONDS the total fuzzing time of the record, JSON and service
# targets (default 60); EQUIVALENCE_RUNS the runs of the fast path against
# the general path (default 5,000,000), which run beside them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
# Every stage, in the order of a whole run: the plain build's suite last, so
# that its summary closes the output.
all_stages=(setup asan tsan fuzz windows wasm main)
stages=("$@")
((${#stages[@]})) || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
  if [[ " ${all_stages[*]} " != *" $stage "* ]]; then
    echo "test.sh: unknown stage '$stage' (stages: ${all_stages[*]})" >&2
    exit 2
  fi
done

# Configures build dir $1 with the remaining arguments (quietly).
configure() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

stage_main() {
  echo "== build and test" >&2
  "$root/scripts/build.sh" -DVORNAX21_BUILD_TESTS=ON -DVORNAX21_BUILD_BENCH=ON -DVORNAX21_BUILD_EXAMPLES=ON -DVORNAX21_BUILD_POSTGRES=ON
  ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"
}

# What a newcomer has: a fresh clone of the committed tree (nothing
# uncommitted leaks in) with only what plain scripts/setup.sh installs, the
# test set-up's GoogleTest, Google Benchmark and JDK hidden from CMake. There
# the tests, asked for, must stop the configure saying how to get them; the
# default build must leave them out and build the rest; then the demo and
# the README's runnable commands (scripts/readme-commands.sh) must run. The
# library and the command line only: no test is built.
stage_setup() {
  echo "== set-up: a fresh clone with plain setup.sh's packages, the demo and the README's runnable commands" >&2
  local scratch
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' RETURN
  local clone=$scratch/vornax21
  git -c advice.detachedHead=false clone -q "$root" "$clone"
  local plain=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=TRUE
               -DCMAKE_DISABLE_FIND_PACKAGE_Java=TRUE)
  if cmake -S "$clone" -B "$scratch/tests" "${plain[@]}" -DVORNAX21_BUILD_TESTS=ON >"$scratch/tests.log" 2>&1 ||
    ! tr -s ' \n' '  ' <"$scratch/tests.log" | grep -qF 'GoogleTest is not installed: scripts/setup.sh --test installs it'; then
    cat "$scratch/tests.log" >&2
    echo "test.sh: -DVORNAX21_BUILD_TESTS=ON without GoogleTest did not stop the configure, saying why" >&2
    return 1
  fi
  (cd "$clone" && JOBS=$jobs scripts/build.sh "${plain[@]}")
  (cd "$clone" && JOBS=$jobs scripts/demo.sh)
  (cd "$clone" && JOBS=$jobs scripts/readme-commands.sh)
}

# The WebAssembly module, the npm package and the page without a server
# (preset wasm): their Node tests, and the page in headless Chromium.
stage_wasm() {
  echo "== wasm: the WebAssembly module and the npm package, build and test under Node" >&2
  (cd "$root" && cmake --preset wasm >/dev/null && cmake --build --preset wasm -j "$jobs" &&
    ctest --preset wasm -j "$jobs")
}

stage_windows() {
  local preset
  for preset in windows-x64 windows-x86; do
    echo "== $preset: VORNAX21.dll and vornax21.exe, build and test under Wine" >&2
    (cd "$root" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs" &&
      ctest --preset "$preset" -j "$jobs")
  done
}

# The sanitizer builds at -O1 and with assertions on: they compile in about
# half the time of -O3 under the sanitizers and their tests run about as fast.
sanitizer_flags=(-DCMAKE_C_FLAGS_RELEASE=-O1 -DCMAKE_CXX_FLAGS_RELEASE=-O1)

stage_asan() {
  echo "== ASan and UBSan: build and test" >&2
  local dir=$root/build-asan
  configure "$dir" "${sanitizer_flags[@]}" -DVORNAX21_SANITIZE=address,undefined -DVORNAX21_BUILD_BENCH=OFF -DVORNAX21_BUILD_EXAMPLES=OFF
  cmake --build "$dir" -j "$jobs"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" -E "$interpreter_hosted"
  # Tests that load the library into an interpreter that was not built with
  # the sanitizers need their run-time loaded first; the interpreter's own
  # allocations are no leaks of ours.
  LD_PRELOAD=$("${CXX:-g++}" -print-file-name=libasan.so) ASAN_OPTIONS=detect_leaks=0 \
    ctest --test-dir "$dir" --output-on-failure -R "$interpreter_hosted"
}
interpreter_hosted='^model_differential$'


stage_tsan() {
  echo "== ThreadSanitizer: the concurrency test, batch's pipeline and the service" >&2
  local dir=$root/build-tsan
  # Clang's ThreadSanitizer: GCC's refuses the fences of the service's
  # network library.
  configure "$dir" "${sanitizer_flags[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORNAX21_SANITIZE=thread \
    -DVORNAX21_BUILD_BENCH=OFF -DVORNAX21_BUILD_EXAMPLES=OFF -DVORNAX21_BUILD_JAVA=OFF
  cmake --build "$dir" -j "$jobs" --target concurrency_test vornax21_cli vornax21_module serve_test serve_batch_test
  export TSAN_OPTIONS=halt_on_error=1
  "$dir/tests/robustness/concurrency_test"
  # batch on four threads in chunks of a few records, records and JSON Lines,
  # against one thread: the example requests, each many times over.
  local cli=$dir/tools/vornax21 scratch
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' RETURN
  local f
  for f in "$root"/examples/requests/*.json; do
    case $f in *.result.json) continue ;; esac
    "$cli" encode "$f" >>"$scratch/examples.bin"
  done
  for _ in $(seq 40); do cat "$scratch/examples.bin"; done >"$scratch/records.bin"
  "$cli" decode --jsonl --factor 1.0370 "$scratch/records.bin" -o "$scratch/requests.jsonl"
  "$cli" batch -q -j 1 --factor 1.0370 "$scratch/records.bin" "$scratch/one.bin"
  "$cli" batch -q -j 4 --chunk-records 3 --factor 1.0370 "$scratch/records.bin" "$scratch/four.bin"
  cmp "$scratch/one.bin" "$scratch/four.bin"
  # The same through --library: this library's module, called in four
  # processes of its own.
  "$cli" batch -q -j 4 --chunk-records 3 --factor 1.0370 --library "$dir/src/VORNAX21.so" "$scratch/records.bin" \
    "$scratch/library.bin"
  cmp "$scratch/one.bin" "$scratch/library.bin"
  "$cli" batch -q -j 1 --jsonl "$scratch/requests.jsonl" "$scratch/one.jsonl"
  "$cli" batch -q -j 4 --chunk-records 16 --jsonl "$scratch/requests.jsonl" "$scratch/four.jsonl"
  cmp "$scratch/one.jsonl" "$scratch/four.jsonl"
  "$cli" batch -q -j 4 --chunk-records 16 --jsonl --library "$dir/src/VORNAX21.so" "$scratch/requests.jsonl" \
    "$scratch/library.jsonl"
  cmp "$scratch/one.jsonl" "$scratch/library.jsonl"
  # The service's tests run the service under the sanitizer too.
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -R '^Serve'
}

stage_fuzz() {
  echo "== fuzz targets on the seed corpus" >&2
  local dir=$root/build-fuzz seconds=${FUZZ_SECONDS:-60} runs=${EQUIVALENCE_RUNS:-5000000}
  configure "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORNAX21_BUILD_FUZZ=ON -DVORNAX21_BUILD_TOOLS=ON \
    -DVORNAX21_BUILD_TESTS=OFF -DVORNAX21_BUILD_BENCH=OFF -DVORNAX21_BUILD_EXAMPLES=OFF
  cmake --build "$dir" -j "$jobs" --target vornax21_fuzz_targets
  local targets=()
  for target in "$root"/fuzz/corpus/*/; do
    target=$(basename "$target")
    [ -x "$dir/fuzz/${target}_fuzz" ] && targets+=("$target")
  done
  # Inputs the fuzzer finds go to a scratch directory, so the seed corpus in
  # the repository stays as committed; a failing input is kept in the build.
  local scratch artifacts=$dir/fuzz-artifacts
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' RETURN
  mkdir -p "$artifacts"
  # The fast path against the general path: a fixed number of runs, seeded
  # with every conformance vector (one file each) and the record corpus, on
  # a core of its own while the other targets run for their time.
  mkdir -p "$scratch/seeds" "$scratch/equivalence"
  split -b 541 -a 5 -d "$root/tests/data/conformance/cases.bin" "$scratch/seeds/case"
  echo "-- equivalence_fuzz, $runs runs" >&2
  "$dir/fuzz/equivalence_fuzz" -runs="$runs" -max_len=541 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$scratch/equivalence" "$scratch/seeds" "$root/fuzz/corpus/vornax21" >"$scratch/equivalence.log" 2>&1 &
  local equivalence=$!
  local status=0
  for target in "${targets[@]}"; do
    mkdir -p "$scratch/$target"
    echo "-- ${target}_fuzz, $((seconds / ${#targets[@]})) s" >&2
    if ! "$dir/fuzz/${target}_fuzz" -max_total_time=$((seconds / ${#targets[@]})) -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$scratch/$target" "$root/fuzz/corpus/$target" >"$scratch/log" 2>&1; then
      tail -n 60 "$scratch/log" >&2
      echo "test.sh: ${target}_fuzz failed; the input is in $artifacts" >&2
      status=1
      break
    fi
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$scratch/log" >&2 || true
  done
  if ! wait "$equivalence"; then
    tail -n 60 "$scratch/equivalence.log" >&2
    echo "test.sh: equivalence_fuzz failed; the input is in $artifacts" >&2
    return 1
  fi
  echo "-- equivalence_fuzz" >&2
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^equivalence_fuzz:' "$scratch/equivalence.log" >&2 || true
  return $status
}

"$root/scripts/setup.sh" --test
for stage in "${stages[@]}"; do
  "stage_$stage"
done
