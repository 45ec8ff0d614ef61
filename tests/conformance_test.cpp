// Every reference vector, byte for byte, on each path of the untraced call:
// VORNAX21 as a host calls it, the general path forced on its own, and the
// fast path alone, which either gives the same bytes or hands the request
// over without writing a byte. One test per case and path, named after the
// case and the return code it must get ("general/case_00042_rc08").
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/paths.hpp"
#include "support/conformance_vectors.hpp"
#include "support/diff.hpp"

namespace {

using vornax21::testing::conformance_vectors;

enum class Route { library, general, fast };

struct Row {
  Route route;
  std::size_t k;
};

std::vector<Row> rows() {
  std::vector<Row> all;
  for (Route route : {Route::library, Route::general, Route::fast})
    for (std::size_t k = 0; k < conformance_vectors().size(); ++k) all.push_back({route, k});
  return all;
}

std::string row_name(const ::testing::TestParamInfo<Row>& info) {
  const char* route = info.param.route == Route::library ? "library" : info.param.route == Route::general ? "general" : "fast";
  const VORNAX21_CalcRecord& want = conformance_vectors().expected[info.param.k].calc;
  char name[48];
  std::snprintf(name, sizeof name, "%s_case_%05zu_rc%c%c", route, info.param.k, want.return_code[0], want.return_code[1]);
  return name;
}

class Conformance : public ::testing::TestWithParam<Row> {};

TEST(ConformanceVectors, AllTenThousandAreThere) { EXPECT_EQ(conformance_vectors().size(), 10000u); }

TEST_P(Conformance, MatchesByteForByte) {
  const Row row = GetParam();
  vornax21_case c = conformance_vectors().cases[row.k];
  const vornax21_case sent = c;
  const vornax21_expected& want = conformance_vectors().expected[row.k];
  auto* calc = reinterpret_cast<unsigned char*>(&c.calc);
  const auto* adjustment = reinterpret_cast<const unsigned char*>(&c.adjustment);
  std::int32_t result = 0;
  switch (row.route) {
    case Route::library:
      result = VORNAX21(&c.calc, &c.version, &c.adjustment);
      break;
    case Route::general:
      vornax21::driver::stamp_version(reinterpret_cast<unsigned char*>(&c.version));
      vornax21::driver::calculate_general(calc, adjustment);
      break;
    case Route::fast:
      if (!vornax21::driver::calculate_fast(calc, adjustment)) {
        // handed over: not a byte written
        EXPECT_EQ(std::memcmp(&c, &sent, sizeof c), 0);
        return;
      }
      vornax21::driver::stamp_version(reinterpret_cast<unsigned char*>(&c.version));
      break;
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(vornax21::testing::calc_record_differences(calc, reinterpret_cast<const unsigned char*>(&want.calc)), "");
  EXPECT_EQ(vornax21::testing::byte_differences(reinterpret_cast<const unsigned char*>(&c.version),
                                                reinterpret_cast<const unsigned char*>(&want.version),
                                                sizeof c.version),
            "");
  EXPECT_EQ(std::memcmp(&c.adjustment, &sent.adjustment, sizeof c.adjustment), 0) << "AdjustmentBlock written";
}

INSTANTIATE_TEST_SUITE_P(EveryCase, Conformance, ::testing::ValuesIn(rows()), row_name);

}  // namespace
