// The four entry variants: which entries they value, how they form the
// weighted base, and the final codes with and without excess.
#include <gtest/gtest.h>

#include <vector>

#include "support/expectations.hpp"

namespace vornax21::testing {
namespace {

class EntryVariants : public Expectations {};
TEST_P(EntryVariants, ReturnsItsCodeAndFields) { check(GetParam()); }

// The typical request (variant C) and its neighbours. Lines 4 x 150.00 and
// 8 x 325.00 value at 3200.00; the threshold is the split second base
// amount, 1549.67, plus the variant's total.
Case variant(bool second_entry, char flag) {
  Case c = typical_request().with({{"option_flag", std::string_view(&flag, 1)}, {"option_count", "003"}});
  if (!second_entry) c.with({{"entry_code", "", 2}});
  return c;
}

std::vector<Expectation> amounts_and_codes_rows() {
  const Case a = variant(false, 'N'), b = variant(false, 'Y'), c = variant(true, 'N'), d = variant(true, 'Y');
  return {
      // weight 1.0000 x 2312.94, + 14.39: 2327.33; threshold 3877.00 above the lines
      {"A: entry 1 alone, no excess", a, "00",
       {{"entry_amount", "000232733", 1}, {"entry_amount", "000000000", 2}, {"total_amount", "000232733"},
        {"excess_amount", "000000000"}}},
      {"A: excess", Case(a).with({{"line_unit_amount", "000050000", 2}}), "01",
       {{"excess_amount", "000057840"}, {"total_amount", "000290573"}}},
      // 2327.33 x 10 / 60 = 387.888...
      {"B: the result scaled by the count", b, "11",
       {{"entry_amount", "000038789", 1}, {"excess_amount", "000100995"}, {"total_amount", "000139784"}}},
      {"B: no excess", Case(b).with({{"line_unit_amount", "000001000", 2}}), "09", {{"total_amount", "000038789"}}},
      {"C: count x weight x base / 60", c, "08",
       {{"entry_amount", "000039988", 1}, {"entry_amount", "000029289", 2}, {"line_amount", "000060000", 1},
        {"line_amount", "000260000", 2}, {"excess_amount", "000076605"}, {"total_amount", "000145882"}}},
      {"C: no excess", Case(c).with({{"line_unit_amount", "000001000", 2}}), "07", {{"total_amount", "000069277"}}},
      // option base 3 x 2312.94 / 60 = 115.65, then x 10 / 3 = 385.50 (variant C: 385.49)
      {"D: through option_count units", d, "13",
       {{"entry_amount", "000039989", 1}, {"entry_amount", "000029289", 2}, {"excess_amount", "000076604"},
        {"total_amount", "000145882"}}},
      {"D: no excess", Case(d).with({{"line_unit_amount", "000001000", 2}}), "12", {}},
      {"D: count equal to option count is variant C's base", Case(d).with({{"option_count", "010"}}), "13",
       {{"entry_amount", "000039988", 1}}},
  };
}
INSTANTIATE_TEST_SUITE_P(AmountsAndCodes, EntryVariants, ::testing::ValuesIn(amounts_and_codes_rows()), RowName{});

std::vector<Expectation> which_entries_are_valued_rows() {
  const Case c = variant(true, 'N');
  const Case b = variant(false, 'Y');
  return {
      {"A and B value entry 1 alone", Case(b).with({{"entry_code", "A0003", 3}, {"entry_count", "005", 3},
                                                    {"entry_weight", "010000", 3}}),
       "11", {{"entry_amount", "000000000", 3}}},
      {"C stops at the first blank entry code",
       Case(c).with({{"entry_code", "", 3}, {"entry_code", "A0004", 4}, {"entry_count", "005", 4},
                     {"entry_weight", "010000", 4}}),
       "08", {{"entry_amount", "000029289", 2}, {"entry_amount", "000000000", 4}}},
      // no entry valued: variant_flag stays "0"; 3200.00 - 1549.67 = 1650.33 x 0.8
      {"blank entry 1: nothing valued", Case(c).with({{"entry_code", "", 1}}), "01",
       {{"entry_amount", "000000000", 1}, {"entry_amount", "000000000", 2}, {"total_amount", "000132026"}}},
      // entry 2's level key matches nothing: it keeps entry 1's 14.39, not 51.96
      {"the add-on carries over", Case(c).with({{"group_code", "0000Z", 2}}), "08", {{"entry_amount", "000025532", 2}}},
      {"no add-on before the first match", Case(c).with({{"group_code", "0000Z", 1}}), "08",
       {{"entry_amount", "000038549", 1}}},
      {"count 0 in C: the add-on alone", Case(c).with({{"entry_count", "000", 2}}), "08",
       {{"entry_amount", "000005196", 2}}},
      {"count 0 in B: nothing", Case(b).with({{"entry_count", "000", 1}}), "11", {{"entry_amount", "000000000", 1}}},
      {"count 60 in B: the result unchanged", Case(b).with({{"entry_count", "060", 1}, {"entry_count", "000", 2}}), "09",
       {{"entry_amount", "000232733", 1}}},
      {"count 30 in B: halved, half up", Case(b).with({{"entry_count", "030", 1}}), "11",
       {{"entry_amount", "000116367", 1}}},
      {"rate of a space: no add-on, second base amount", Case(c).with({{"rate_indicator", " "}}), "08",
       {{"entry_amount", "000037793", 1}}},
  };
}
INSTANTIATE_TEST_SUITE_P(WhichEntriesAreValued, EntryVariants, ::testing::ValuesIn(which_entries_are_valued_rows()), RowName{});

// Variant B scales its result by count / 60 exactly and rounds once, so a
// result on a half cent moves up.
std::vector<Expectation> count_scaling_is_exact_and_rounded_once_rows() {
  const Case b = variant(false, 'Y').with({{"entry_count", "001", 1}, {"group_code", "0000Z", 1},
                                           {"line_unit_amount", "000000000", 1},
                                           {"line_unit_amount", "000000000", 2}});
  return {
      // weight 0.0019, factor 1.9165: a result of 7.50; x 1 / 60 = 0.125
      {"7.50 x 1 / 60", Case(b).with({{"entry_weight", "000019", 1}, {"adjustment_factor", "019165"}}), "09",
       {{"entry_amount", "000000013", 1}, {"total_amount", "000000013"}}},
      // weight 0.0001, factor 1.3820: a result of 0.30; x 1 / 60 = 0.005
      {"0.30 x 1 / 60", Case(b).with({{"entry_weight", "000001", 1}, {"adjustment_factor", "013820"}}), "09",
       {{"entry_amount", "000000001", 1}}},
  };
}
INSTANTIATE_TEST_SUITE_P(CountScalingIsExactAndRoundedOnce, EntryVariants, ::testing::ValuesIn(count_scaling_is_exact_and_rounded_once_rows()), RowName{});

}  // namespace
}  // namespace vornax21::testing
