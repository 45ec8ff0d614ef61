// The benchmarks of VORNAX21: per-call cost on a mixed corpus and per path
// against a copy-only baseline, the cost of the trace hook, heap allocations
// per call and batch throughput over 1, 2, 4 and all threads. A summary of
// the ratios follows the usual table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "copy_baseline.hpp"
#include "corpus.hpp"
#include "counting_allocator.hpp"
#include "driver/calculation.hpp"
#include "driver/explain.hpp"
#include "vornax21.h"

namespace {

using vornax21::bench::Path;
using vornax21::bench::Sample;
using Entry = std::int32_t (*)(VORNAX21_CalcRecord*, VORNAX21_VersionBlock*, const VORNAX21_AdjustmentBlock*);

constexpr std::size_t kMixedSize = 1024;  // a power of two; about 550 KB, as a host's working set
constexpr std::size_t kPathSize = 256;
constexpr std::size_t kBatchRecords = 200'000;  // 100 MB of newline-framed records
constexpr std::size_t kStride = sizeof(VORNAX21_CalcRecord) + 1;

std::vector<Sample> corpus_for(const Path* path, std::size_t count) {
  std::vector<Sample> samples = vornax21::bench::generate(path, count);
  if (const long bad = vornax21::bench::check_corpus(samples); bad >= 0) {
    std::fprintf(stderr, "bench: generated request %ld of %s does not behave as its path\n", bad,
                 path != nullptr ? std::string(path->name).c_str() : "the mixed corpus");
    std::exit(1);
  }
  return samples;
}

// Calls `entry` on the samples in turn, in place: a second call on a
// returned record gives the same bytes, so every call does the full work.
void run_calls(benchmark::State& state, std::vector<Sample>& samples, Entry entry) {
  const std::size_t mask = samples.size() - 1;
  std::size_t k = 0;
  const std::uint64_t allocations_before = vornax21::testing::heap_allocations();
  for (auto _ : state) {
    Sample& s = samples[k++ & mask];
    benchmark::DoNotOptimize(entry(&s.calc, &s.version, &s.adjustment));
    benchmark::ClobberMemory();
  }
  const double calls = static_cast<double>(state.iterations());
  state.counters["allocs_per_call"] =
      static_cast<double>(vornax21::testing::heap_allocations() - allocations_before) / calls;
  state.SetItemsProcessed(state.iterations());
}

std::int32_t traced_no_observer(VORNAX21_CalcRecord* calc, VORNAX21_VersionBlock* version,
                                const VORNAX21_AdjustmentBlock* adjustment) {
  // What explain runs, with the observer switched off at run time.
  std::memcpy(version->version_id, VORNAX21_CALC_VERSION_ID, sizeof version->version_id);
  vornax21::driver::Calculation<true> call(reinterpret_cast<const unsigned char*>(adjustment), nullptr);
  call.process_call(reinterpret_cast<unsigned char*>(calc));
  return 0;
}

class NoOpObserver final : public vornax21::trace::Observer {
 public:
  void enter(std::string_view, int) override {}
  void check(std::string_view, int, bool) override {}
  void computed(const vornax21::trace::Target&, const vornax21::trace::FormulaView&, vornax21::decimal::Exact,
                vornax21::decimal::wide) override {}
  void skipped(const vornax21::trace::Target&, const vornax21::trace::FormulaView&, std::string_view) override {}
  void moved(const vornax21::trace::Target&, std::string_view, std::string_view) override {}
  void return_code(std::string_view) override {}
  void refused(std::string_view, const vornax21::trace::Target&, std::string_view) override {}
};

std::int32_t traced_no_op_observer(VORNAX21_CalcRecord* calc, VORNAX21_VersionBlock* version,
                                   const VORNAX21_AdjustmentBlock* adjustment) {
  static NoOpObserver observer;
  return vornax21::driver::explain(calc, version, adjustment, observer);
}

// ---- batch: one large buffer shared by all runs, split among the threads

struct BatchBuffer {
  std::unique_ptr<unsigned char[]> records{new unsigned char[kBatchRecords * kStride]};
  std::unique_ptr<unsigned char[]> copy{new unsigned char[kBatchRecords * kStride]};
  VORNAX21_VersionBlock version;
  VORNAX21_AdjustmentBlock adjustment;

  BatchBuffer() {
    std::vector<Sample> samples = corpus_for(nullptr, kMixedSize);
    for (std::size_t k = 0; k < kBatchRecords; ++k) {
      std::memcpy(&records[k * kStride], &samples[k % kMixedSize].calc, sizeof(VORNAX21_CalcRecord));
      records[k * kStride + kStride - 1] = '\n';
    }
    std::memcpy(&version, &samples[0].version, sizeof version);
    std::memcpy(&adjustment, &samples[0].adjustment, sizeof adjustment);
    std::memcpy(copy.get(), records.get(), kBatchRecords * kStride);
  }
  static BatchBuffer& get() {
    static BatchBuffer buffer;
    return buffer;
  }
};

struct Slice {
  std::size_t first, count;
};
Slice slice_of(const benchmark::State& state) {
  const auto threads = static_cast<std::size_t>(state.threads());
  const auto t = static_cast<std::size_t>(state.thread_index());
  const std::size_t first = kBatchRecords * t / threads;
  return {first, kBatchRecords * (t + 1) / threads - first};
}
void count_records(benchmark::State& state, std::size_t records) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(records * kStride));
}

void batch(benchmark::State& state) {
  BatchBuffer& b = BatchBuffer::get();
  const Slice s = slice_of(state);
  for (auto _ : state) {
    VORNAX21_batch(&b.records[s.first * kStride], s.count, kStride, &b.version, &b.adjustment);
    benchmark::ClobberMemory();
  }
  count_records(state, s.count);
}

void batch_copy(benchmark::State& state) {
  BatchBuffer& b = BatchBuffer::get();
  const Slice s = slice_of(state);
  for (auto _ : state) {
    std::memcpy(&b.copy[s.first * kStride], &b.records[s.first * kStride], s.count * kStride);
    benchmark::ClobberMemory();
  }
  count_records(state, s.count);
}

// ---- the summary

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  // With repetitions the summary takes each benchmark's median, which a
  // busy machine disturbs least; without, its one run.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (median || r.run_type == Run::RT_Iteration) runs_[r.run_name.function_name][r.threads] = r;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n== summary\n");
    const double base = ns("copy_baseline/mixed");
    if (base > 0) {
      std::printf("per call, mixed corpus: VORNAX21 %.1f ns, copy baseline %.1f ns, ratio %.2f (goal <= 2)\n",
                  ns("call/mixed"), base, ns("call/mixed") / base);
      std::printf("%-12s %10s %8s\n", "path", "ns/call", "x copy");
      for (const Path& p : vornax21::bench::paths())
        if (const double t = ns("call/" + std::string(p.name)); t > 0)
          std::printf("%-12s %10.1f %8.2f\n", std::string(p.name).c_str(), t, t / base);
    }
    if (const double off = ns("call/mixed"); off > 0 && ns("traced/no_observer") > 0)
      std::printf("trace hook: compiled out %.1f ns; compiled in, no observer %.1f ns; no-op observer %.1f ns\n",
                  off, ns("traced/no_observer"), ns("traced/no_op_observer"));
    if (const auto it = runs_.find("call/mixed"); it != runs_.end())
      std::printf("heap allocations per call: %g\n", it->second.begin()->second.counters.at("allocs_per_call").value);
    print_batch();
  }

 private:
  // CPU time per call of a single-threaded run, in ns.
  double ns(const std::string& name) const {
    const auto it = runs_.find(name);
    return it == runs_.end() ? 0 : it->second.begin()->second.GetAdjustedCPUTime();
  }
  double rate(const std::string& name, std::int64_t threads, const char* counter) const {
    const auto it = runs_.find(name);
    if (it == runs_.end() || !it->second.contains(threads)) return 0;
    return it->second.at(threads).counters.at(counter).value;
  }
  void print_batch() const {
    const auto it = runs_.find("batch");
    if (it == runs_.end()) return;
    std::printf("%-8s %14s %10s %9s %14s %10s\n", "threads", "records/s", "MB/s", "speed-up", "copy MB/s",
                "x copy");
    const double one = rate("batch", 1, "items_per_second");
    for (const auto& [threads, run] : it->second) {
      const double records = rate("batch", threads, "items_per_second");
      const double mb = rate("batch", threads, "bytes_per_second") / 1e6;
      const double copy_mb = rate("batch_copy", threads, "bytes_per_second") / 1e6;
      std::printf("%-8lld %14.0f %10.1f %9.2f %14.1f %10.3f\n", static_cast<long long>(threads), records, mb,
                  one > 0 ? records / one : 0, copy_mb, copy_mb > 0 ? mb / copy_mb : 0);
    }
  }

  std::map<std::string, std::map<std::int64_t, Run>> runs_;
};

void register_benchmarks() {
  static std::vector<Sample> mixed = corpus_for(nullptr, kMixedSize);
  static std::vector<Sample> mixed_traced = mixed;
  benchmark::RegisterBenchmark("call/mixed", [](benchmark::State& s) { run_calls(s, mixed, &VORNAX21); });
  benchmark::RegisterBenchmark("copy_baseline/mixed",
                               [](benchmark::State& s) { run_calls(s, mixed, &vornax21::bench::copy_only); });
  static std::vector<std::vector<Sample>> per_path;
  per_path.reserve(vornax21::bench::paths().size());
  for (const Path& p : vornax21::bench::paths()) {
    std::vector<Sample>* samples = &per_path.emplace_back(corpus_for(&p, kPathSize));
    benchmark::RegisterBenchmark(("call/" + std::string(p.name)).c_str(),
                                 [samples](benchmark::State& s) { run_calls(s, *samples, &VORNAX21); });
  }
  benchmark::RegisterBenchmark("traced/no_observer",
                               [](benchmark::State& s) { run_calls(s, mixed_traced, &traced_no_observer); });
  benchmark::RegisterBenchmark("traced/no_op_observer",
                               [](benchmark::State& s) { run_calls(s, mixed_traced, &traced_no_op_observer); });

  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (auto* b : {benchmark::RegisterBenchmark("batch", batch), benchmark::RegisterBenchmark("batch_copy", batch_copy)}) {
    b->UseRealTime()->Unit(benchmark::kMillisecond);
    for (int t : {1, 2, 4}) b->Threads(t);
    if (all > 4) b->Threads(all);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
