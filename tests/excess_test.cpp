// The excess amount: the lines against the threshold, 0.80 of a positive
// difference, and the caller's limit that can cancel it as a whole.
#include <gtest/gtest.h>

#include <vector>

#include "support/expectations.hpp"

namespace vornax21::testing {
namespace {

class Excess : public Expectations {};
TEST_P(Excess, ReturnsItsCodeAndFields) { check(GetParam()); }

std::vector<Expectation> limit_check_rows() {
  // The typical request: excess 766.05 on a variant total of 692.77.
  const Case t = typical_request();
  const auto limited = [&](std::string_view used, std::string_view limit) {
    return Case(t).with({{"limit_used_amount", used}, {"limit_amount", limit}});
  };
  return {
      {"no limit", t, "08", {{"excess_amount", "000076605"}, {"total_amount", "000145882"}}},
      {"excess within the headroom", limited("0000010000", "0001000000"), "08", {{"excess_amount", "000076605"}}},
      {"excess beyond the headroom: cancelled as a whole", limited("0000010000", "0000800000"), "02",
       {{"excess_amount", "000000000"}, {"total_amount", "000069277"}}},
      {"used amount zeros: the check is off", limited("0000000000", "0000000001"), "08", {{"excess_amount", "000076605"}}},
      {"limit zeros: the check is off", limited("0000050000", "0000000000"), "08", {{"excess_amount", "000076605"}}},
      {"margin of exactly zero keeps the excess", limited("0000010000", "0000866050"), "08",
       {{"excess_amount", "000076605"}}},
      // 866.045 rounds to 866.05: margin zero; cut to 866.04 it would cancel
      {"the limit is rounded half up to cents", limited("0000010000", "0000866045"), "08", {}},
      {"one cent short", limited("0000010000", "0000866044"), "02", {}},
      {"a limit of 0.005 is a cent", limited("0000000001", "0000000005"), "02", {}},
  };
}
INSTANTIATE_TEST_SUITE_P(LimitCheck, Excess, ::testing::ValuesIn(limit_check_rows()), RowName{});

std::vector<Expectation> lines_and_threshold_rows() {
  const Case t = typical_request();
  return {
      // counts only after the first blank line code: entry route, but nothing valued
      {"counted but not valued",
       Case(t).with({{"line_count", "000", 1}, {"line_code", "", 2}, {"line_count", "000", 2}, {"line_code", "L003", 3},
                     {"line_count", "005", 3}, {"line_unit_amount", "000100000", 3}}),
       "07", {{"line_count_total", "00005"}, {"line_amount", "000000000", 3}, {"total_amount", "000069277"}}},
      {"lines are valued on the entry route",
       Case(t).with({{"line_code", "L003", 3}, {"line_count", "001", 3}, {"line_unit_amount", "000000001", 3}}), "08",
       {{"line_amount", "000000001", 3}, {"excess_amount", "000076606"}}},
      // threshold 1549.67 + 692.77 = 2242.44: lines worth exactly that are no excess
      {"a line sum equal to the threshold is no excess",
       Case(t).with({{"line_count", "001", 1}, {"line_unit_amount", "000224244", 1}, {"line_count", "004", 2},
                     {"line_unit_amount", "000000000", 2}}),
       "07", {{"excess_amount", "000000000"}, {"total_amount", "000069277"}}},
      {"one cent above it", Case(t).with({{"line_count", "001", 1}, {"line_unit_amount", "000224245", 1},
                                          {"line_count", "004", 2}, {"line_unit_amount", "000000000", 2}}),
       "08", {{"excess_amount", "000000001"}}},
  };
}
INSTANTIATE_TEST_SUITE_P(LinesAndThreshold, Excess, ::testing::ValuesIn(lines_and_threshold_rows()), RowName{});

}  // namespace
}  // namespace vornax21::testing
