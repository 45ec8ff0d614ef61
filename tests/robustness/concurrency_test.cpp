// Many threads calculating at once, each on records of its own, must get
// exactly what one thread gets: calls share no state.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/conformance_vectors.hpp"

namespace {

using vornax21::Request;

TEST(Concurrency, ManyThreadsGetTheSingleThreadedResults) {
  const std::vector<Request> sent = vornax21::testing::conformance_vectors().requests();
  ASSERT_FALSE(sent.empty());
  std::vector<Request> alone = sent;
  for (Request& r : alone) r.calculate();

  // Every thread runs the whole corpus from its own starting point, so that
  // at any moment the threads are on different paths of the calculation.
  constexpr int kThreads = 8;
  std::vector<std::vector<Request>> results(kThreads, sent);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<Request>& mine = results[static_cast<std::size_t>(t)];
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      const std::size_t n = mine.size(), start = n * static_cast<std::size_t>(t) / kThreads;
      for (std::size_t i = 0; i < n; ++i) mine[(start + i) % n].calculate();
    });
  }
  for (std::thread& th : threads) th.join();

  for (int t = 0; t < kThreads; ++t) {
    std::size_t mismatches = 0;
    for (std::size_t k = 0; k < sent.size(); ++k)
      if (!vornax21::testing::same_bytes(results[static_cast<std::size_t>(t)][k], alone[k]) && ++mismatches <= 5)
        ADD_FAILURE() << "thread " << t << ", case " << k << " differs from the single-threaded result";
    EXPECT_EQ(mismatches, 0u) << "thread " << t;
  }
}

TEST(Concurrency, BatchesOnSharedVersionAndAdjustmentBlocks) {
  // One AdjustmentBlock read by all threads; each thread has its own slice
  // of one records buffer and its own VersionBlock, which every call writes.
  const std::vector<Request> sent = vornax21::testing::conformance_vectors().requests();
  ASSERT_FALSE(sent.empty());
  constexpr std::size_t kStride = sizeof(VORNAX21_CalcRecord);
  std::vector<unsigned char> records(sent.size() * kStride);
  for (std::size_t k = 0; k < sent.size(); ++k) std::memcpy(&records[k * kStride], &sent[k].calc, kStride);
  std::vector<unsigned char> alone = records;
  VORNAX21_VersionBlock version = sent[0].version;
  const VORNAX21_AdjustmentBlock adjustment = sent[0].adjustment;
  ASSERT_EQ(VORNAX21_batch(alone.data(), sent.size(), kStride, &version, &adjustment), 0);

  constexpr std::size_t kThreads = 6;
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::size_t first = sent.size() * t / kThreads, last = sent.size() * (t + 1) / kThreads;
      VORNAX21_VersionBlock own_version = version;
      VORNAX21_batch(&records[first * kStride], last - first, kStride, &own_version, &adjustment);
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(std::memcmp(records.data(), alone.data(), records.size()), 0);
}

}  // namespace
