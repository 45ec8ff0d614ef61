// What every call leaves alone: input and unused bytes of the CalcRecord,
// the rest of the VersionBlock, the whole AdjustmentBlock; and nothing
// carries over from one call to the next.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/conformance_vectors.hpp"
#include "support/request_builder.hpp"
#include "vornax21.hpp"

namespace vornax21::testing {
namespace {

using Sent = vornax21_case;  // the three records as a host sends them

constexpr std::size_t kCalc = sizeof(VORNAX21_CalcRecord);

const std::vector<Sent>& conformance_requests() { return conformance_vectors().cases; }

bool kept(const Field& f) { return f.role == Role::INPUT || f.role == Role::NOT_USED; }

// Every input and not-used byte, in the tables too, comes back as sent,
// whatever the path and whatever the bytes (the cases carry binary bytes
// in every unused span).
TEST(RecordIntegrity, InputAndUnusedBytesComeBackAsSent) {
  std::size_t checked = 0;
  for (const Sent& sent : conformance_requests()) {
    Sent got = sent;
    ASSERT_EQ(VORNAX21(&got.calc, &got.version, &got.adjustment), 0);
    const auto* in = reinterpret_cast<const char*>(&sent.calc);
    const auto* out = reinterpret_cast<const char*>(&got.calc);
    for (const Field& f : layout::calc_record_fields) {
      if (kept(f)) {
        EXPECT_EQ(std::memcmp(in + f.offset, out + f.offset, f.width), 0) << f.name;
      }
    }
    for (const Table& t : layout::tables)
      for (int i = 1; i <= t.count; ++i)
        for (const Field& f : layout::fields_of(t.entry))
          if (kept(f)) {
            const std::size_t at = t.entry_offset(i) + f.offset;
            EXPECT_EQ(std::memcmp(in + at, out + at, f.width), 0) << f.name << "[" << i << "]";
          }
    EXPECT_EQ(std::memcmp(&sent.version, &got.version, layout::version_block::version_id.offset), 0);
    EXPECT_EQ(std::memcmp(got.version.version_id, "C2010.6", 7), 0);
    EXPECT_EQ(std::memcmp(&sent.adjustment, &got.adjustment, sizeof sent.adjustment), 0);
    ++checked;
  }
  EXPECT_EQ(checked, 10000u);
}

// A VersionBlock longer than 22 bytes keeps its bytes beyond the version id.
TEST(RecordIntegrity, LongerVersionBlockKeepsItsTail) {
  Case c = typical_request();
  unsigned char version[40];
  std::memset(version, 0xA5, sizeof version);
  VORNAX21(&c.calc, reinterpret_cast<VORNAX21_VersionBlock*>(version), &c.adjustment);
  for (std::size_t i = 0; i < sizeof version; ++i) {
    const Field& id = layout::version_block::version_id;
    if (i >= id.offset && i < std::size_t{id.offset} + id.width) continue;
    EXPECT_EQ(version[i], 0xA5) << i;
  }
  EXPECT_EQ(std::memcmp(version + layout::version_block::version_id.offset, "C2010.6", 7), 0);
}

// Nothing a call computes reaches a later call: each case gives the same
// bytes after any other case as it does alone, and twice in a row.
TEST(RecordIntegrity, CallsAreIndependent) {
  const std::vector<Sent> cases = conformance_requests();
  std::mt19937 pick(21);
  for (int n = 0; n < 2000; ++n) {
    const Sent& first = cases[pick() % cases.size()];
    const Sent& second = cases[pick() % cases.size()];
    Sent alone = second;
    VORNAX21(&alone.calc, &alone.version, &alone.adjustment);
    Sent before = first, after = second;
    VORNAX21(&before.calc, &before.version, &before.adjustment);
    VORNAX21(&after.calc, &after.version, &after.adjustment);
    EXPECT_EQ(std::memcmp(&alone, &after, sizeof alone), 0);
    Sent again = alone;  // a returned record calculated again gives the same bytes
    VORNAX21(&again.calc, &again.version, &again.adjustment);
    Sent twice = second;
    VORNAX21(&twice.calc, &twice.version, &twice.adjustment);
    EXPECT_EQ(std::memcmp(&alone, &twice, sizeof alone), 0);
  }
}

// A batch gives what one VORNAX21 call per record gives, every record and
// the VersionBlock (stamped once for the batch, as each call stamps it) byte
// for byte, and leaves the bytes between the records alone.
TEST(RecordIntegrity, BatchEqualsOneCallPerRecord) {
  const std::vector<Sent>& cases = conformance_requests();
  // records each followed by a newline, as a batch file frames them
  constexpr std::size_t stride = kCalc + 1;
  std::vector<unsigned char> buffer(cases.size() * stride, '\n');
  for (std::size_t k = 0; k < cases.size(); ++k) std::memcpy(&buffer[k * stride], &cases[k].calc, kCalc);
  const VORNAX21_AdjustmentBlock adjustment = cases[0].adjustment;
  VORNAX21_VersionBlock batch_version = cases[0].version, call_version = cases[0].version;
  ASSERT_EQ(VORNAX21_batch(buffer.data(), cases.size(), stride, &batch_version, &adjustment), 0);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    VORNAX21_CalcRecord one = cases[k].calc;
    ASSERT_EQ(VORNAX21(&one, &call_version, &adjustment), 0);
    ASSERT_EQ(std::memcmp(&buffer[k * stride], &one, kCalc), 0) << "record " << k;
    ASSERT_EQ(buffer[k * stride + kCalc], '\n');
  }
  EXPECT_EQ(std::memcmp(&batch_version, &call_version, sizeof call_version), 0);
  EXPECT_EQ(std::memcmp(&adjustment, &cases[0].adjustment, sizeof adjustment), 0);
  // an empty batch touches nothing, not even the VersionBlock
  VORNAX21_VersionBlock untouched = cases[1].version;
  EXPECT_EQ(VORNAX21_batch(nullptr, 0, stride, &untouched, &adjustment), 0);
  EXPECT_EQ(std::memcmp(&untouched, &cases[1].version, sizeof untouched), 0);
}

TEST(Entries, SetupAndVersions) {
  EXPECT_EQ(VORNAX21_SETUP(), 0);
  EXPECT_STREQ(VORNAX21_version(), VORNAX21_VERSION_STRING);
  EXPECT_EQ(VORNAX21_version_number(), VORNAX21_VERSION_NUMBER);
}

}  // namespace
}  // namespace vornax21::testing
