// What a careless host may do: pass null pointers, keep the AdjustmentBlock
// in read-only memory, place records at odd addresses or right against
// unmapped memory. None of it may crash the call or change its result, and
// the library may touch no byte outside the three records.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "conformance_cases.hpp"

namespace {

using vornax21::Request;
constexpr std::size_t kCalc = sizeof(VORNAX21_CalcRecord);
constexpr std::size_t kVersion = sizeof(VORNAX21_VersionBlock);
constexpr std::size_t kAdjustment = sizeof(VORNAX21_AdjustmentBlock);

// A sample of the conformance requests with their single-threaded results.
struct Corpus {
  std::vector<Request> sent, want;
  Corpus() {
    const std::vector<Request> all = vornax21::testing::conformance_requests();
    for (std::size_t k = 0; k < all.size(); k += 25) sent.push_back(all[k]);
    want = sent;
    for (Request& r : want) r.calculate();
  }
};
const Corpus& corpus() {
  static const Corpus c;
  return c;
}

TEST(HostMisuse, NullPointersAreRefusedAndNothingIsTouched) {
  const Request sent = corpus().sent.front();
  for (int nulls = 1; nulls < 8; ++nulls) {
    Request r = sent;
    EXPECT_EQ(VORNAX21(nulls & 1 ? nullptr : &r.calc, nulls & 2 ? nullptr : &r.version,
                       nulls & 4 ? nullptr : &r.adjustment),
              -1)
        << "null mask " << nulls;
    EXPECT_TRUE(vornax21::testing::same_bytes(r, sent)) << "null mask " << nulls;
  }
}

TEST(HostMisuse, BatchRefusesBadArgumentsWithoutTouchingAnything) {
  Request r = corpus().sent.front();
  const Request sent = r;
  struct Row {
    const char* what;
    void* records;
    std::size_t count, stride;
    VORNAX21_VersionBlock* version;
    const VORNAX21_AdjustmentBlock* adjustment;
  } rows[] = {
      {"null version", &r.calc, 1, kCalc, nullptr, &r.adjustment},
      {"null adjustment", &r.calc, 1, kCalc, &r.version, nullptr},
      {"null records", nullptr, 1, kCalc, &r.version, &r.adjustment},
      {"stride below 500", &r.calc, 1, kCalc - 1, &r.version, &r.adjustment},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(VORNAX21_batch(row.records, row.count, row.stride, row.version, row.adjustment), -1) << row.what;
    EXPECT_TRUE(vornax21::testing::same_bytes(r, sent)) << row.what;
  }
  EXPECT_EQ(VORNAX21_batch(nullptr, 0, kCalc, &r.version, &r.adjustment), 0);
  EXPECT_TRUE(vornax21::testing::same_bytes(r, sent)) << "empty batch";
}

// Pages of memory with an inaccessible page on each side: a record placed
// against either edge faults at the first byte read or written beyond it.
class GuardedPages {
 public:
  explicit GuardedPages(std::size_t pages) : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))), pages_(pages) {
    void* p = mmap(nullptr, (pages + 2) * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<unsigned char*>(p);
    for (std::size_t i = 0; i < pages; ++i) protect(i, PROT_READ | PROT_WRITE);
  }
  ~GuardedPages() { munmap(base_, (pages_ + 2) * page_); }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  unsigned char* page(std::size_t i) const { return base_ + (i + 1) * page_; }
  // The address at which `size` bytes end exactly at the end of page i.
  unsigned char* end_of(std::size_t i, std::size_t size) const { return page(i) + page_ - size; }
  void protect(std::size_t i, int protection) const { ASSERT_EQ(mprotect(page(i), page_, protection), 0); }

 private:
  std::size_t page_, pages_;
  unsigned char* base_;
};

// Copies the three records of `r` to the given addresses, calls VORNAX21
// there and compares with the result expected for them.
void expect_result_at(const Request& r, const Request& want, unsigned char* calc, unsigned char* version,
                      const unsigned char* adjustment, const char* where) {
  std::memcpy(calc, &r.calc, kCalc);
  std::memcpy(version, &r.version, kVersion);
  ASSERT_EQ(VORNAX21(reinterpret_cast<VORNAX21_CalcRecord*>(calc), reinterpret_cast<VORNAX21_VersionBlock*>(version),
                     reinterpret_cast<const VORNAX21_AdjustmentBlock*>(adjustment)),
            0)
      << where;
  EXPECT_EQ(std::memcmp(calc, &want.calc, kCalc), 0) << where;
  EXPECT_EQ(std::memcmp(version, &want.version, kVersion), 0) << where;
  EXPECT_EQ(std::memcmp(adjustment, &want.adjustment, kAdjustment), 0) << where;
}

TEST(HostMisuse, RecordsAgainstUnmappedMemoryAndAReadOnlyAdjustmentBlock) {
  // Page 0 holds the CalcRecord, page 1 the VersionBlock, page 2 the
  // AdjustmentBlock, read-only; each record against the end of its page,
  // then against its start.
  GuardedPages pages(3);
  for (bool at_end : {true, false}) {
    unsigned char* calc = at_end ? pages.end_of(0, kCalc) : pages.page(0);
    unsigned char* version = at_end ? pages.end_of(1, kVersion) : pages.page(1);
    unsigned char* adjustment = at_end ? pages.end_of(2, kAdjustment) : pages.page(2);
    for (std::size_t k = 0; k < corpus().sent.size(); ++k) {
      pages.protect(2, PROT_READ | PROT_WRITE);
      std::memcpy(adjustment, &corpus().sent[k].adjustment, kAdjustment);
      pages.protect(2, PROT_READ);
      expect_result_at(corpus().sent[k], corpus().want[k], calc, version, adjustment,
                       at_end ? "records at the end of their pages" : "records at the start of their pages");
    }
  }
}

// The VersionBlock and the AdjustmentBlock are touched only at their named
// bytes (15..21 written, 13..18 read), so a host may place them with nothing
// else accessible: the bytes before those on an inaccessible page, or the
// block ending at the end of its page.
TEST(HostMisuse, OnlyTheNamedBytesOfTheVersionAndAdjustmentBlocksAreAccessible) {
  namespace vb = vornax21::layout::version_block;
  namespace ab = vornax21::layout::adjustment_block;
  // page 0 the CalcRecord, page 2 the VersionBlock, page 4 the
  // AdjustmentBlock (read-only); pages 1 and 3 and the guards inaccessible
  GuardedPages pages(5);
  pages.protect(1, PROT_NONE);
  pages.protect(3, PROT_NONE);
  for (bool named_bytes_first : {true, false}) {
    unsigned char* calc = pages.end_of(0, kCalc);
    unsigned char* version = named_bytes_first ? pages.page(2) - vb::version_id.offset : pages.end_of(2, kVersion);
    unsigned char* adjustment =
        named_bytes_first ? pages.page(4) - ab::adjustment_factor.offset : pages.end_of(4, kAdjustment);
    const char* where = named_bytes_first ? "only the named bytes at the start of their pages"
                                          : "blocks ending at the end of their pages";
    for (std::size_t k = 0; k < corpus().sent.size(); ++k) {
      const Request& sent = corpus().sent[k];
      const Request& want = corpus().want[k];
      pages.protect(4, PROT_READ | PROT_WRITE);
      std::memcpy(adjustment + ab::adjustment_factor.offset,
                  reinterpret_cast<const unsigned char*>(&sent.adjustment) + ab::adjustment_factor.offset,
                  ab::adjustment_factor.width);
      pages.protect(4, PROT_READ);
      std::memcpy(calc, &sent.calc, kCalc);
      ASSERT_EQ(VORNAX21(reinterpret_cast<VORNAX21_CalcRecord*>(calc),
                         reinterpret_cast<VORNAX21_VersionBlock*>(version),
                         reinterpret_cast<const VORNAX21_AdjustmentBlock*>(adjustment)),
                0)
          << where;
      EXPECT_EQ(std::memcmp(calc, &want.calc, kCalc), 0) << where << ", case " << k;
      EXPECT_EQ(std::memcmp(version + vb::version_id.offset, VORNAX21_CALC_VERSION_ID, vb::version_id.width), 0)
          << where;
      EXPECT_EQ(std::memcmp(adjustment + ab::adjustment_factor.offset,
                            reinterpret_cast<const unsigned char*>(&sent.adjustment) + ab::adjustment_factor.offset,
                            ab::adjustment_factor.width),
                0)
          << where;
    }
  }
}

TEST(HostMisuse, UnalignedRecordsAndTheBytesAroundThem) {
  // The three records back to back at every offset from an 8-byte boundary,
  // in a buffer of guard bytes that must come back untouched.
  constexpr std::size_t kGap = 16;
  constexpr unsigned char kGuard = 0xA5;
  std::vector<unsigned char> buffer(8 + 4 * kGap + kCalc + kVersion + kAdjustment);
  for (std::size_t offset = 0; offset < 8; ++offset) {
    unsigned char* calc = buffer.data() + offset + kGap;
    unsigned char* version = calc + kCalc + kGap;
    unsigned char* adjustment = version + kVersion + kGap;
    for (std::size_t k = 0; k < corpus().sent.size(); ++k) {
      std::fill(buffer.begin(), buffer.end(), kGuard);
      std::memcpy(adjustment, &corpus().sent[k].adjustment, kAdjustment);
      expect_result_at(corpus().sent[k], corpus().want[k], calc, version, adjustment, "unaligned records");
      std::size_t touched = 0;
      for (std::size_t i = 0; i < buffer.size(); ++i) {
        const unsigned char* p = buffer.data() + i;
        const bool inside = (p >= calc && p < calc + kCalc) || (p >= version && p < version + kVersion) ||
                            (p >= adjustment && p < adjustment + kAdjustment);
        if (!inside && *p != kGuard) ++touched;
      }
      ASSERT_EQ(touched, 0u) << "guard bytes written at offset " << offset << ", case " << k;
    }
  }
}

}  // namespace
