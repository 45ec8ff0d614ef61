// Every reference vector: the request as a host sends it and the exact bytes
// that must come back.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/diff.hpp"
#include "vornax21.h"

namespace {

constexpr std::size_t kCalc = sizeof(VORNAX21_CalcRecord);
constexpr std::size_t kVersion = sizeof(VORNAX21_VersionBlock);
constexpr std::size_t kAdjustment = sizeof(VORNAX21_AdjustmentBlock);
constexpr std::size_t kCase = kCalc + kVersion + kAdjustment;
constexpr std::size_t kExpected = kCalc + kVersion;

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Conformance, EveryCaseMatchesByteForByte) {
  const auto cases = read_file(std::string(VORNAX21_TEST_DATA) + "/conformance/cases.bin");
  const auto expected = read_file(std::string(VORNAX21_TEST_DATA) + "/conformance/expected.bin");
  ASSERT_EQ(cases.size() % kCase, 0u);
  const std::size_t count = cases.size() / kCase;
  ASSERT_EQ(count, 10000u);
  ASSERT_EQ(expected.size(), count * kExpected);

  std::size_t mismatches = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const unsigned char* in = cases.data() + k * kCase;
    const unsigned char* want = expected.data() + k * kExpected;
    VORNAX21_CalcRecord calc;
    VORNAX21_VersionBlock version;
    VORNAX21_AdjustmentBlock adjustment;
    std::memcpy(&calc, in, kCalc);
    std::memcpy(&version, in + kCalc, kVersion);
    std::memcpy(&adjustment, in + kCalc + kVersion, kAdjustment);

    const int32_t result = VORNAX21(&calc, &version, &adjustment);

    const auto* got = reinterpret_cast<const unsigned char*>(&calc);
    std::string diff = vornax21::testing::calc_record_differences(got, want);
    diff += vornax21::testing::byte_differences(reinterpret_cast<const unsigned char*>(&version), want + kCalc,
                                                kVersion);
    if (std::memcmp(&adjustment, in + kCalc + kVersion, kAdjustment) != 0) diff += "AdjustmentBlock written\n";
    if (result != 0) diff += "result " + std::to_string(result) + "\n";
    if (!diff.empty() && ++mismatches <= 20) ADD_FAILURE() << "case " << k << ":\n" << diff;
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
