// The benchmarks of VORNAX21: per-call cost on a mixed corpus and per path
// against the copy-only floor (each on the same records, in the same run),
// the general path on its own, the cost of the trace hook, heap allocations
// per call, and VORNAX21_batch over 1, 2, 4, 8 and all threads next to a
// plain copy of the same slices. A summary of the ratios follows the usual
// table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "copy_baseline.hpp"
#include "corpus.hpp"
#include "driver/paths.hpp"
#include "support/counting_allocator.hpp"
#include "trace/explain.hpp"
#include "vornax21.h"

namespace {

using vornax21::bench::Path;
using vornax21::bench::Sample;
using Entry = std::int32_t (*)(VORNAX21_CalcRecord*, VORNAX21_VersionBlock*, const VORNAX21_AdjustmentBlock*);

constexpr std::size_t kMixedSize = 1024;  // a power of two; about 550 KB, as a host's working set
constexpr std::size_t kPathSize = 256;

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

// The general path alone, as VORNAX21 would run it for a request the fast
// path hands over.
std::int32_t general_path(VORNAX21_CalcRecord* calc, VORNAX21_VersionBlock* version,
                          const VORNAX21_AdjustmentBlock* adjustment) {
  vornax21::driver::stamp_version(reinterpret_cast<unsigned char*>(version));
  vornax21::driver::calculate_general(reinterpret_cast<unsigned char*>(calc),
                                      reinterpret_cast<const unsigned char*>(adjustment));
  return 0;
}

class NoOpObserver final : public vornax21::trace::Observer {
 public:
  void record(const vornax21::trace::Event&) override {}
};

// What explain runs, with an observer that does nothing.
std::int32_t traced_no_op_observer(VORNAX21_CalcRecord* calc, VORNAX21_VersionBlock* version,
                                   const VORNAX21_AdjustmentBlock* adjustment) {
  static NoOpObserver observer;
  return vornax21::trace::explain(calc, version, adjustment, observer);
}

// ---- batch: every thread its own slice of the records, its own blocks,
// started together and timed from the common start to the slowest's end

constexpr std::size_t kBatchRecords = 200'000;  // 100 MB of newline-framed records
constexpr std::size_t kStride = sizeof(VORNAX21_CalcRecord) + 1;
constexpr std::size_t kLine = 64;

// A thread's records and its copy target, each in memory of its own, and
// its VersionBlock and AdjustmentBlock on a cache line of their own.
struct alignas(kLine) Blocks {
  VORNAX21_VersionBlock version;
  VORNAX21_AdjustmentBlock adjustment;
};
struct Slice {
  std::size_t count = 0;
  unsigned char* records = nullptr;
  unsigned char* copy = nullptr;
  Blocks* blocks = nullptr;
};

unsigned char* line_aligned(std::size_t bytes) {
  return static_cast<unsigned char*>(::operator new(bytes, std::align_val_t{kLine}));
}
void line_free(void* p) { ::operator delete(p, std::align_val_t{kLine}); }

enum class Work { batch, copy };

struct BatchRun {
  int threads;
  double batch_seconds, copy_seconds;  // median over the rounds, for the whole work
  std::size_t records, repetitions;
};

// Runs `rounds` rounds of each kind of work on `threads` threads, each with
// `per_thread` records, and gives the median time of each, start of all to
// end of the slowest.
BatchRun run_batch(int threads, std::size_t per_thread, const std::vector<Sample>& corpus, int rounds) {
  const std::size_t repetitions = std::max<std::size_t>(1, 200'000 / per_thread);  // some 200,000 records a thread a round
  std::vector<Slice> slices(static_cast<std::size_t>(threads));
  std::atomic<int> ready{0}, done{0};
  std::atomic<int> generation{0};
  std::atomic<bool> stop{false};
  Work work = Work::batch;
  std::vector<std::chrono::steady_clock::time_point> ends(static_cast<std::size_t>(threads));

  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      // The slice is made by its own thread, so that its pages are its own.
      Slice& s = slices[static_cast<std::size_t>(t)];
      s.count = per_thread;
      s.records = line_aligned(per_thread * kStride);
      s.copy = line_aligned(per_thread * kStride);
      s.blocks = new Blocks;
      for (std::size_t k = 0; k < per_thread; ++k) {
        const Sample& sample = corpus[(k + per_thread * static_cast<std::size_t>(t)) % corpus.size()];
        std::memcpy(s.records + k * kStride, &sample.calc, sizeof sample.calc);
        s.records[k * kStride + kStride - 1] = '\n';
      }
      std::memcpy(s.copy, s.records, per_thread * kStride);
      s.blocks->version = corpus[0].version;
      s.blocks->adjustment = corpus[0].adjustment;
      ready.fetch_add(1);
      for (int seen = 0;;) {
        while (generation.load(std::memory_order_acquire) == seen && !stop.load()) {
        }
        if (stop.load()) break;
        seen = generation.load();
        for (std::size_t r = 0; r < repetitions; ++r) {
          if (work == Work::batch)
            VORNAX21_batch(s.records, s.count, kStride, &s.blocks->version, &s.blocks->adjustment);
          else
            std::memcpy(s.copy, s.records, s.count * kStride);
          benchmark::ClobberMemory();
        }
        ends[static_cast<std::size_t>(t)] = std::chrono::steady_clock::now();
        done.fetch_add(1, std::memory_order_release);
      }
      line_free(s.records);
      line_free(s.copy);
      delete s.blocks;
    });
  }
  while (ready.load() < threads) std::this_thread::yield();

  const auto measure = [&](Work kind) {
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) {
      work = kind;
      done.store(0);
      const auto start = std::chrono::steady_clock::now();
      generation.fetch_add(1, std::memory_order_release);
      while (done.load(std::memory_order_acquire) < threads) std::this_thread::yield();
      const auto slowest = *std::max_element(ends.begin(), ends.end());
      seconds.push_back(std::chrono::duration<double>(slowest - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
  };
  BatchRun run{threads, 0, 0, per_thread * static_cast<std::size_t>(threads), repetitions};
  run.copy_seconds = measure(Work::copy);
  run.batch_seconds = measure(Work::batch);
  stop.store(true);
  for (std::thread& th : pool) th.join();
  return run;
}

void print_batch_table(const char* title, std::size_t total, std::size_t per_thread) {
  const std::vector<Sample> corpus = corpus_for(nullptr, kMixedSize);
  std::vector<int> counts = {1, 2, 4, 8};
  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (all > 8) counts.push_back(all);
  std::printf("\n== VORNAX21_batch and a plain copy of the same slices, %s: threads started together, "
              "timed to the slowest (medians of 5 rounds)\n",
              title);
  std::printf("%-8s %14s %9s %11s %12s %9s\n", "threads", "records/s", "speed-up", "efficiency", "copy MB/s",
              "speed-up");
  double batch_one = 0, copy_one = 0;
  for (int threads : counts) {
    const std::size_t slice = per_thread != 0 ? per_thread : total / static_cast<std::size_t>(threads);
    const BatchRun r = run_batch(threads, slice, corpus, 5);
    const double work = static_cast<double>(r.records * r.repetitions);
    const double records_per_second = work / r.batch_seconds;
    const double copy_mb = work * kStride / r.copy_seconds / 1e6;
    if (threads == 1) {
      batch_one = records_per_second;
      copy_one = copy_mb;
    }
    std::printf("%-8d %14.0f %9.2f %11.2f %12.0f %9.2f\n", threads, records_per_second, records_per_second / batch_one,
                records_per_second / batch_one / threads, copy_mb, copy_mb / copy_one);
  }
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
      if (median || r.run_type == Run::RT_Iteration) runs_[r.run_name.function_name] = r;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n== summary: ratios to the copy-only floor, measured in this run\n");
    if (const double base = ns("copy/mixed"); base > 0) {
      std::printf("mixed corpus: VORNAX21 %.1f ns, copy-only floor %.1f ns: %.2fx (at most 2.0x, aim 1.5x)\n",
                  ns("call/mixed"), base, ns("call/mixed") / base);
      std::printf("%-12s %10s %10s %8s %12s %8s\n", "path", "ns/call", "floor ns", "x floor", "general ns", "x floor");
      for (const Path& p : vornax21::bench::paths()) {
        const std::string name(p.name);
        if (const double floor = ns("copy/" + name); floor > 0)
          std::printf("%-12s %10.1f %10.1f %8.2f %12.1f %8.2f\n", name.c_str(), ns("call/" + name), floor,
                      ns("call/" + name) / floor, ns("general/" + name), ns("general/" + name) / floor);
      }
      std::printf("general path alone, mixed corpus: %.1f ns, %.2fx\n", ns("general/mixed"), ns("general/mixed") / base);
      if (ns("traced/no_op_observer") > 0)
        std::printf("traced (what explain runs, an observer that does nothing): %.1f ns, %.2fx\n",
                    ns("traced/no_op_observer"), ns("traced/no_op_observer") / base);
    }
    if (const auto it = runs_.find("call/mixed"); it != runs_.end())
      std::printf("heap allocations per call: %g\n", it->second.counters.at("allocs_per_call").value);
  }

 private:
  double ns(const std::string& name) const {
    const auto it = runs_.find(name);
    return it == runs_.end() ? 0 : it->second.GetAdjustedCPUTime();
  }
  std::map<std::string, Run> runs_;
};

void register_benchmarks() {
  static std::vector<Sample> mixed = corpus_for(nullptr, kMixedSize);
  benchmark::RegisterBenchmark("call/mixed", [](benchmark::State& s) { run_calls(s, mixed, &VORNAX21); });
  benchmark::RegisterBenchmark("copy/mixed", [](benchmark::State& s) { run_calls(s, mixed, &vornax21::bench::copy_only); });
  benchmark::RegisterBenchmark("general/mixed", [](benchmark::State& s) { run_calls(s, mixed, &general_path); });
  static std::vector<std::vector<Sample>> per_path;
  per_path.reserve(vornax21::bench::paths().size());
  for (const Path& p : vornax21::bench::paths()) {
    std::vector<Sample>* samples = &per_path.emplace_back(corpus_for(&p, kPathSize));
    const std::string name(p.name);
    benchmark::RegisterBenchmark(("call/" + name).c_str(),
                                 [samples](benchmark::State& s) { run_calls(s, *samples, &VORNAX21); });
    benchmark::RegisterBenchmark(("copy/" + name).c_str(),
                                 [samples](benchmark::State& s) { run_calls(s, *samples, &vornax21::bench::copy_only); });
    benchmark::RegisterBenchmark(("general/" + name).c_str(),
                                 [samples](benchmark::State& s) { run_calls(s, *samples, &general_path); });
  }
  static std::vector<Sample> mixed_traced = mixed;
  benchmark::RegisterBenchmark("traced/no_op_observer",
                               [](benchmark::State& s) { run_calls(s, mixed_traced, &traced_no_op_observer); });
}

}  // namespace

int main(int argc, char** argv) {
  bool batch = true;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--no-batch") == 0) {
      batch = false;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
    }
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (batch) {
    print_batch_table("200,000 records (100 MB) split among the threads", kBatchRecords, 0);
    print_batch_table("512 records (256 KB, within a core's cache) on each thread", 0, 512);
  }
  return 0;
}
