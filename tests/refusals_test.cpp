// Requests the library refuses rather than calculate: a numeric field read
// for arithmetic that holds something other than digits ("90"), a result
// wider than its field ("91"); and the "75" that is never produced.
#include <gtest/gtest.h>

#include <cstring>

#include <vector>

#include "support/expectations.hpp"

namespace vornax21::testing {
namespace {

class Refusals : public Expectations {};
TEST_P(Refusals, ReturnsItsCodeAndFields) { check(GetParam()); }

const Case& typical() {
  static const Case t = typical_request();
  return t;
}
Case low_count() {
  return typical_request().with({{"line_count", "001", 1}, {"line_count", "002", 2}, {"start_date", "20240131"}});
}
Case variant_a() { return typical_request().with({{"entry_code", "", 2}}); }

std::vector<Expectation> not_numeric_where_the_calculation_reads_it_rows() {
  return {
      {"factor on the split-rate path", split_rate_request().with({{"adjustment_factor", "01 000"}}), "90", {}},
      {"factor not read for rate 1", split_rate_request().with({{"adjustment_factor", "01 000"},
                                                               {"rate_indicator", "1"}}),
       "03", {}},
      {"factor on the low-count route", low_count().with({{"adjustment_factor", "0100O0"}}), "90", {}},
      {"factor with no line to value", low_count().with({{"adjustment_factor", "      "}, {"line_count", "000", 1},
                                                         {"line_count", "000", 2}}),
       "90", {}},
      {"factor on the entry route", Case(typical()).with({{"adjustment_factor", "01000 "}}), "90", {}},
      {"factor not read by a rejected request", Case(typical()).with({{"adjustment_factor", "ABCDEF"},
                                                                       {"line_code", "", 1}}),
       "85", {}},
      {"weight of an entry valued", Case(typical()).with({{"entry_weight", "01 000", 2}}), "90", {}},
      {"weight of entry 1 in variant A", variant_a().with({{"entry_weight", "0100-0", 1}}), "90", {}},
      {"weight of an entry not valued", Case(typical()).with({{"entry_weight", "ABCDEF", 3}}), "08", {}},
      {"count in variant C", Case(typical()).with({{"entry_count", "0 5", 2}}), "90", {}},
      {"count in variant B", variant_a().with({{"option_flag", "Y"}, {"entry_count", "1 0", 1}}), "90", {}},
      {"count unused by variant A", variant_a().with({{"entry_count", "1 0", 1}}), "00", {}},
      {"unit amount of a line valued", Case(typical()).with({{"line_unit_amount", "00003250O", 2}}), "90", {}},
      {"a negative unit amount", Case(typical()).with({{"line_unit_amount", "00003250p", 2}}), "90", {}},
      {"unit amount on the low-count route", low_count().with({{"line_unit_amount", " 00015000", 1}}), "90", {}},
      {"unit amount of a line with count 000", Case(typical()).with({{"line_code", "L003", 3},
                                                                     {"line_unit_amount", "XXXXXXXXX", 3}}),
       "08", {}},
      {"unit amount after the first blank line code",
       Case(typical()).with({{"line_code", "L004", 4}, {"line_count", "001", 4}, {"line_unit_amount", "XXXXXXXXX", 4}}),
       "08", {}},
      {"limit amount in the limit check",
       Case(typical()).with({{"limit_used_amount", "0000010000"}, {"limit_amount", "00010000 0"}}), "90", {}},
      {"used amount in the limit check",
       Case(typical()).with({{"limit_used_amount", "00000100 0"}, {"limit_amount", "0001000000"}}), "90", {}},
      {"limit not read when the used amount is zeros",
       Case(typical()).with({{"limit_used_amount", "0000000000"}, {"limit_amount", "ABCDEFGHIJ"}}), "08", {}},
      {"used amount not read when the limit is zeros",
       Case(typical()).with({{"limit_used_amount", "ABCDEFGHIJ"}, {"limit_amount", "0000000000"}}), "08", {}},
      {"limit not read without an excess",
       Case(typical()).with({{"line_unit_amount", "000001000", 2}, {"limit_used_amount", "ABCDEFGHIJ"},
                             {"limit_amount", "ABCDEFGHIJ"}}),
       "07", {}},
  };
}
INSTANTIATE_TEST_SUITE_P(NotNumericWhereTheCalculationReadsIt, Refusals, ::testing::ValuesIn(not_numeric_where_the_calculation_reads_it_rows()), RowName{});

std::vector<Expectation> result_wider_than_its_field_rows() {
  return {
      // 99.9999 x 0.77082 x 231293.77: eight integer digits in adjusted_part
      {"split-rate share", split_rate_request().with({{"entry_weight", "999999", 1}, {"adjustment_factor", "999999"}}),
       "91", {}},
      {"split-rate just fits", split_rate_request().with({{"entry_weight", "999999", 1}, {"adjustment_factor", "560000"}}),
       "05", {}},
      // 14 x 0.77082 x 94.72 = 1022.17: wider than the 5-digit flat share, granted or not
      {"flat share", low_count().with({{"adjustment_factor", "140000"}, {"start_date", "20240101"}}), "91", {}},
      {"line product", Case(typical()).with({{"line_count", "999", 1}, {"line_unit_amount", "999999999", 1}}), "91",
       {}},
      {"line amount", low_count().with({{"line_unit_amount", "999999999", 1}, {"adjustment_factor", "020000"}}), "91",
       {}},
      // 9999999.999 rounds to 10000000.00, eight integer digits
      {"rounded limit", Case(typical()).with({{"limit_used_amount", "0000000001"}, {"limit_amount", "9999999999"}}),
       "91", {}},
      {"limit headroom", Case(typical()).with({{"limit_used_amount", "9999999999"}, {"limit_amount", "0000001000"}}),
       "91", {}},
      // execution order decides: the flat shares come before the lines
      {"first the flat share, then a unit amount",
       low_count().with({{"adjustment_factor", "140000"}, {"line_unit_amount", "ABCDEFGHI", 1}}), "91", {}},
      {"first a unit amount, then a line product",
       Case(typical()).with({{"line_unit_amount", "ABCDEFGHI", 1}, {"line_count", "999", 2},
                             {"line_unit_amount", "999999999", 2}}),
       "90", {}},
  };
}
INSTANTIATE_TEST_SUITE_P(ResultWiderThanItsField, Refusals, ::testing::ValuesIn(result_wider_than_its_field_rows()), RowName{});

TEST(Refusals, RecordComesBackAsInitialised) {
  const Case sent = Case(typical()).with({{"entry_weight", "01 000", 2}, {"line_count", " 4 ", 3},
                                          {"flat_amount", "12345"}, {"total_amount", "999999999"},
                                          {"entry_amount", "123456789", 1}, {"line_amount", "123456789", 2}});
  const Case got = sent.calculated();
  const Case want = as_initialised(sent, "90");
  EXPECT_EQ(std::memcmp(got.bytes(), want.bytes(), sizeof got.calc), 0);
  EXPECT_EQ(got.get("line_count", 3), " 4 ");  // not cleaned
  EXPECT_EQ(got.get("version_id"), "C2010.6");
}

// A code-table request that counts more than four lines and has no first
// entry code is calculated, not refused: no entry is valued and the lines
// all count as excess over the split second base amount.
TEST(Refusals, NoCodelessLineRefusal) {
  check(Expectation{"more than four lines, blank entry 1", Case(typical()).with({{"entry_code", "", 1}}), "01",
                    {{"line_count_total", "00012"}, {"excess_amount", "000132026"}}});
}

}  // namespace
}  // namespace vornax21::testing
