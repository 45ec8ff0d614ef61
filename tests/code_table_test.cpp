// The code-table path up to the variant: count cleaning and sums, the
// low-count route with its flat amount and line amounts, the entry counts
// and the option flag.
#include <gtest/gtest.h>

#include <vector>

#include "support/expectations.hpp"

namespace vornax21::testing {
namespace {

// Drives the calculation with requests that differ from a base request in a few fields and states
// the expected return code and output fields. One parameterized test does the checking, and three
// functions build its rows: two for the low-count route, one for the entry route. The low-count
// rows start from low_count_request(), which is itself typical_request() with small counts and
// equal dates. A row names just the outputs that matter to it, so an empty field list leaves the
// return code as the point of the row.
class CodeTable : public Expectations {};
TEST_P(CodeTable, ReturnsItsCodeAndFields) { check(GetParam()); }

// Lines 2 x 12.50 and 1 x 0.01, group code "1...", equal dates: low-count route.
Case low_count_request() {
  // Only start_date is set here, so the dates are equal because typical_request() ends on
  // 20240131. The counts 2 + 1 give a line total of 3; a total of 5 already takes the entry route,
  // so edits that raise the counts must stay below that.
  return typical_request().with({{"line_count", "002", 1}, {"line_unit_amount", "000001250", 1},
                                 {"line_count", "001", 2}, {"line_unit_amount", "000000001", 2},
                                 {"start_date", "20240131"}});
}

// The first row fixes the baseline: 25.00 + 0.01 + 94.72 = 119.73, returned as 000011973 with code
// 14. The rows that lose the flat amount expect 06, and with differing dates the total falls to
// the lines alone, 25.01. With factor 1.2 the 25.00 line splits into 19.2705 and 5.7295; the first
// becomes 23.1246, and the rounded 23.12 + 5.73 make 28.85.
std::vector<Expectation> low_count_route_flat_amount_and_total_rows() {
  // Rows change Case(l), a temporary copy, so that edits in one row cannot reach the next.
  const Case l = low_count_request();
  return {
      // the two shares of 94.72 add up to 94.72 again; 25.00 + 0.01 + 94.72
      {"flat amount granted", l, "14", {{"flat_amount", "09472"}, {"total_amount", "000011973"},
                                        {"line_amount", "000002500", 1}, {"line_amount", "000000001", 2},
                                        {"line_count_1_3", "00003"}, {"line_count_total", "00003"},
                                        {"excess_amount", "000000000"}, {"entry_amount", "000000000", 1}}},
      {"rate 2: the second flat base", Case(l).with({{"rate_indicator", "2"}}), "14", {{"flat_amount", "09286"}}},
      {"dates differ", Case(l).with({{"start_date", "20240101"}}), "06",
       {{"flat_amount", "00000"}, {"total_amount", "000002501"}}},
      {"group code 2: dates do not matter", Case(l).with({{"start_date", "20240101"}, {"group_code", "2", 1}}), "14",
       {{"flat_amount", "09472"}}},
      {"other group code", Case(l).with({{"group_code", "3", 1}}), "06", {{"flat_amount", "00000"}}},
      {"suppress class B", Case(l).with({{"flat_suppress_class", "B"}}), "06", {{"flat_amount", "00000"}}},
      {"suppress class C", Case(l).with({{"flat_suppress_class", "C"}}), "06", {{"flat_amount", "00000"}}},
      {"lower-case c does not suppress", Case(l).with({{"flat_suppress_class", "c"}}), "14", {{"flat_amount", "09472"}}},
      {"suppress flag 2", Case(l).with({{"flat_suppress_flag", "2"}}), "06", {{"flat_amount", "00000"}}},
      // factor 1.2: only the adjusted shares grow; 87.61 + 21.71, lines 28.85 and 0.01
      {"factor 1.2000", Case(l).with({{"adjustment_factor", "012000"}}), "14",
       {{"flat_amount", "10932"}, {"line_amount", "000002885", 1}, {"total_amount", "000013818"}}},
      {"option flag not examined", Case(l).with({{"option_flag", "y"}}), "14", {}},
  };
}
// The row texts contain spaces and quotes, which GoogleTest does not accept in test names, hence
// the separate name generator.
INSTANTIATE_TEST_SUITE_P(LowCountRouteFlatAmountAndTotal, CodeTable, ::testing::ValuesIn(low_count_route_flat_amount_and_total_rows()), RowName{});

std::vector<Expectation> low_count_route_counts_and_line_loop_rows() {
  const Case l = low_count_request();
  return {
      {"counts cleaned: ' 01' and blanks become 000",
       Case(l).with({{"line_count", "003", 1}, {"line_count", "001", 2}, {"line_code", "L003", 3},
                     {"line_count", " 01", 3}, {"line_count", "   ", 4}, {"line_count", "   ", 5},
                     {"line_count", "   ", 6}}),
       "14",
       {{"line_count", "000", 3}, {"line_count", "000", 4}, {"line_count", "000", 6}, {"line_count_1_3", "00004"},
        {"line_count_total", "00004"}}},
      {"no count: nothing valued, no flat amount",
       Case(l).with({{"line_count", "000", 1}, {"line_count", "ab ", 2}}), "06",
       {{"line_count", "000", 2}, {"line_count_total", "00000"}, {"flat_amount", "00000"},
        {"line_amount", "000000000", 1}, {"total_amount", "000000000"}}},
      {"a blank line code ends the loop; later counts still count",
       Case(l).with({{"line_code", "", 2}, {"line_code", "L003", 3}, {"line_count", "001", 2}, {"line_count", "001", 3},
                     {"line_unit_amount", "000010000", 3}}),
       "14", {{"line_count_total", "00004"}, {"line_amount", "000000000", 2}, {"line_amount", "000000000", 3}}},
      {"a zero count skips only its line",
       Case(l).with({{"line_count", "000", 2}, {"line_code", "L003", 3}, {"line_count", "001", 3},
                     {"line_unit_amount", "000010000", 3}}),
       "14", {{"line_amount", "000000000", 2}, {"line_amount", "000010000", 3}}},
      // 250.00 splits into 192.705 and 57.295: both round up
      {"both shares on a half cent: one cent above the base",
       Case(l).with({{"line_unit_amount", "000012500", 1}}), "14", {{"line_amount", "000025001", 1}}},
  };
}
INSTANTIATE_TEST_SUITE_P(LowCountRouteCountsAndLineLoop, CodeTable, ::testing::ValuesIn(low_count_route_counts_and_line_loop_rows()), RowName{});

// The limit on entry counts is inclusive: 20 + 20 + 20 passes, 20 + 20 + 21 gives 16. A
// non-numeric entry count is skipped and returned as sent, unlike a line count: 50 + 5 passes,
// whereas reading "1 2" as 12 would make 67. The refused rows still return line_count_total 12, so
// that sum is made before the refusal. The literal "AB\x01" "DE" is split because D and E would
// otherwise continue the hex escape.
std::vector<Expectation> entry_route_counts_and_flag_rows() {
  const Case t = typical_request();  // counts 10 and 5, flag N
  return {
      {"line total exactly 5 takes the entry route",
       Case(t).with({{"line_count", "002", 1}, {"line_count", "003", 2}}), "07", {{"line_count_total", "00005"}}},
      {"entry counts 60 pass", Case(t).with({{"entry_count", "020", 1}, {"entry_count", "020", 2},
                                             {"entry_count", "020", 3}}),
       "07", {}},
      {"entry counts 61: refused", Case(t).with({{"entry_count", "020", 1}, {"entry_count", "020", 2},
                                                 {"entry_count", "021", 4}}),
       "16", {{"total_amount", "000000000"}, {"line_amount", "000000000", 1}, {"line_count_total", "00012"}}},
      {"a count that is not numeric is left out", Case(t).with({{"entry_count", "050", 1}, {"entry_count", "1 2", 3}}),
       "07", {{"entry_count", "1 2", 3}}},
      {"option flag y", Case(t).with({{"option_flag", "y"}}), "20", {{"line_count_total", "00012"}}},
      {"option flag space", Case(t).with({{"option_flag", " "}}), "20", {}},
      {"flat amount comes back as sent", Case(t).with({{"flat_amount", "AB\x01" "DE"}}), "08",
       {{"flat_amount", "AB\x01" "DE"}}},
  };
}
INSTANTIATE_TEST_SUITE_P(EntryRouteCountsAndFlag, CodeTable, ::testing::ValuesIn(entry_route_counts_and_flag_rows()), RowName{});

}  // namespace
}  // namespace vornax21::testing
