// The split-rate path: the first entry's weighted base in two shares plus
// its add-on, times 0.6 (equal dates) or 0.5 (dates differ).
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "support/expectations.hpp"

namespace vornax21::testing {
namespace {

// Deriving a class of its own from the shared fixture keeps these rows under the suite name
// SplitRate, apart from other tables that use the same check.
class SplitRate : public Expectations {};
TEST_P(SplitRate, ReturnsItsCodeAndFields) { check(GetParam()); }

// total_amount, and the same nine bytes in entry 1's amount alone.
std::vector<Edit> totals(std::string_view total) {
  // Edit holds a view, not a copy, so total must outlive the test run; the string literals passed
  // here do. Entry 1 stands apart because the loop starts at 2. The request also has a code in
  // entry 2, so the zeros show that it adds nothing.
  std::vector<Edit> fields{{"total_amount", total}, {"entry_amount", total, 1}};
  for (int i = 2; i <= 6; ++i) fields.push_back({"entry_amount", "000000000", i});
  return fields;
}

// Amounts are digits in hundredths. Equal dates give 2327.33 x 0.6 = 1396.398, stored as
// 000139640; differing dates give x 0.5 = 1163.665, stored as 000116367. Without the add-on,
// 2312.94 x 0.6 = 1387.764 gives 000138776.
std::vector<Expectation> amounts_and_codes_rows() {
  // with() edits in place, so each row changes a fresh Case(s) and no edit leaks into the next
  // row.
  const Case s = split_rate_request();  // weight 1.0000, level "S", rate "0", equal dates, factor 1.0000
  return {
      // 2312.94 -> 1782.86 + 530.08, + 14.39 = 2327.33; x 0.6
      {"equal dates", s, "05", totals("000139640")},
      {"dates differ: x 0.5, a half cent rounds up", Case(s).with({{"start_date", "20240101"}}), "04", totals("000116367")},
      {"type 332 is the same path", Case(s).with({{"type_code", "332"}}), "05", totals("000139640")},
      {"level key 1 is level S", Case(s).with({{"group_code", "00001", 1}}), "05", totals("000139640")},
      {"lower-case key: no add-on", Case(s).with({{"group_code", "0000s", 1}}), "05", totals("000138776")},
      {"weight zero: half of 14.39 is stored as 7.20",
       Case(s).with({{"entry_weight", "000000", 1}, {"start_date", "20240101"}}), "04", totals("000000720")},
      {"factor, weight and level",
       Case(s).with({{"entry_weight", "012345", 1}, {"group_code", "XXXXT", 1}, {"adjustment_factor", "011000"},
                     {"start_date", "20240101"}}),
       "04", totals("000156369")},
      {"rate 2: row 2 of the add-ons", Case(s).with({{"rate_indicator", "2"}, {"entry_weight", "000000", 1}}), "05",
       totals("000000847")},  // 14.11 x 0.6 = 8.466
      {"rate 1: accepted, nothing computed", Case(s).with({{"rate_indicator", "1"}}), "03", totals("000000000")},
      {"rate 3: accepted, nothing computed", Case(s).with({{"rate_indicator", "3"}}), "03", totals("000000000")},
      {"rate of a space", Case(s).with({{"rate_indicator", " "}}), "35", totals("000000000")},
      {"rate 4", Case(s).with({{"rate_indicator", "4"}}), "35", totals("000000000")},
  };
}
// RowName builds test names from the row texts, and gtest demands unique names, so two texts that
// differ only in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(AmountsAndCodes, SplitRate, ::testing::ValuesIn(amounts_and_codes_rows()), RowName{});

// The request keeps its line codes and non-zero unit amounts, so zero line amounts show that this
// path does not price them.
TEST(SplitRate, WritesOnlyTotalAndFirstEntryAmount) {
  const Case sent = split_rate_request().with({{"flat_amount", "04711"}, {"line_count", " 1 ", 1}});
  const Case got = sent.calculated();
  EXPECT_EQ(got.get("flat_amount"), "04711");
  EXPECT_EQ(got.get("line_count", 1), " 1 ");  // counts are cleaned on the code-table path only
  EXPECT_EQ(got.get("line_count_total"), "00000");
  EXPECT_EQ(got.get("excess_amount"), "000000000");
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(got.get("line_amount", i), "000000000");
}

}  // namespace
}  // namespace vornax21::testing
