// Validation: the ordered checks, the first failing one decides, and the
// base amounts of the rate set.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decimal/constants.hpp"
#include "support/expectations.hpp"

namespace vornax21::testing {
namespace {

// One request and the return code it must come back with. A row whose check passes expects the
// code of the completed calculation, such as "08" or "05", so it also shows that no later check
// refused the request.
struct Row {
  const char* what;
  Case request;
  std::string_view code;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's description in a failure
// instead of the raw bytes of the Row.
void PrintTo(const Row& r, std::ostream* out) { *out << r.what; }

// with() changes the Case it is called on, so each row starts from a copy, Case(t) or Case(s), and
// sees no other row's changes. Dates compare as bytes: 20240132 is after the end date 20240131
// though it is no calendar day, and the space in "2024013 " (0x20) sorts below '1' (0x31), which
// puts that end before the start.
std::vector<Row> rows() {
  const Case t = typical_request();
  const Case s = split_rate_request();
  return {
      {"equal dates pass", Case(t).with({{"start_date", "20240131"}}), "08"},
      {"start after end by the last byte", Case(t).with({{"start_date", "20240132"}}), "40"},
      {"start after end with an unknown type code", Case(t).with({{"type_code", "999"}, {"start_date", "20240201"}}),
       "40"},
      {"spaces sort before digits", Case(t).with({{"start_date", "20240131"}, {"end_date", "2024013 "}}), "40"},
      {"40 precedes 70", Case(s).with({{"entry_code", "", 1}, {"start_date", "20240201"}}), "40"},
      {"split-rate without a first entry", Case(s).with({{"entry_code", "", 1}}), "70"},
      {"four spaces and one other byte are not blank", Case(s).with({{"entry_code", "    X", 1}}), "05"},
      {"a binary zero is not blank", Case(s).with({{"entry_code", std::string_view("\0    ", 5), 1}}), "05"},
      {"split-rate ignores the line and option checks",
       Case(s).with({{"line_code", "", 1}, {"entry_code", "", 2}, {"option_flag", "Y"}, {"option_count", "000"}}),
       "05"},
      {"code-table without a first line", Case(t).with({{"line_code", "", 1}}), "85"},
      {"option count 000", Case(t).with({{"option_flag", "Y"}, {"option_count", "000"}}), "15"},
      {"option count of spaces", Case(t).with({{"option_flag", "Y"}, {"option_count", "   "}}), "15"},
      {"option count with a letter first", Case(t).with({{"option_flag", "Y"}, {"option_count", "A01"}}), "15"},
      {"option count with a letter last", Case(t).with({{"option_flag", "Y"}, {"option_count", "01A"}}), "15"},
      {"option count 001 passes", Case(t).with({{"option_flag", "Y"}, {"option_count", "001"}}), "13"},
      {"flag N does not look at the count", Case(t).with({{"option_count", "ABC"}}), "08"},
      {"a blank second entry does not look at the count",
       Case(t).with({{"option_flag", "Y"}, {"option_count", "   "}, {"entry_code", "", 2}}), "11"},
      {"unknown type code", Case(t).with({{"type_code", "999"}}), "10"},
      {"type code of spaces", Case(t).with({{"type_code", "   "}}), "10"},
      {"lower-case variant of a listed code", Case(t).with({{"type_code", "32g"}}), "10"},
      {"upper-case listed code", Case(t).with({{"type_code", "32G"}}), "08"},
  };
}

class FirstFailingCheck : public ::testing::TestWithParam<Row> {};
TEST_P(FirstFailingCheck, Decides) { EXPECT_EQ(GetParam().request.calculated().return_code(), GetParam().code); }
INSTANTIATE_TEST_SUITE_P(Validation, FirstFailingCheck, ::testing::ValuesIn(rows()), RowName{});

TEST(Validation, RejectedRequestReturnsOutputsCleared) {
  Case sent = typical_request().with({{"line_code", "", 1}});
  // outputs the host left filled in, and in/out fields as sent
  sent.with({{"return_code", "XX"}, {"total_amount", "123456789"}, {"entry_amount", "999999999", 3},
             {"line_amount", "111111111", 6}, {"line_count", " 7 ", 2}, {"flat_amount", "12345"}});
  // calculated() leaves sent as it was, so the expected record is built from the same filled-in
  // request. Comparing the whole calc record also catches a change to a field not set above.
  const Case got = sent.calculated();
  const Case want = as_initialised(sent, "85");
  EXPECT_EQ(std::memcmp(got.bytes(), want.bytes(), sizeof got.calc), 0);
  EXPECT_EQ(got.get("version_id"), "C2010.6");
}

// The base amounts show in the results they enter: the flat base on the
// low-count route and the entry base on the split-rate path.
TEST(Validation, RateIndicatorSelectsTheBaseAmounts) {
  // Counts of 001 bring the line total, 12 in the typical request, below the limit of 5 and so
  // onto the low-count route.
  const Case low = typical_request().with({{"line_count", "001", 1}, {"line_count", "001", 2},
                                           {"start_date", "20240131"}});
  EXPECT_EQ(Case(low).with({{"rate_indicator", "1"}}).calculated().get("flat_amount"), "09472");
  // A space and "X" are not refused: they give the same base as "2" and "3".
  for (const char* rate : {"2", "3", " ", "X"})
    EXPECT_EQ(Case(low).with({{"rate_indicator", rate}}).calculated().get("flat_amount"), "09286") << rate;
  // weight 1.0000, no add-on, equal dates: 0.6 x the base amount
  const Case split = split_rate_request().with({{"group_code", "", 1}});
  // total_amount is in cents: 1387.76 / 0.6 puts the base near 2312.93 for "0", and 1360.55 / 0.6
  // near 2267.58 for "2".
  EXPECT_EQ(Case(split).with({{"rate_indicator", "0"}}).calculated().get("total_amount"), "000138776");
  EXPECT_EQ(Case(split).with({{"rate_indicator", "2"}}).calculated().get("total_amount"), "000136055");
}

}  // namespace
}  // namespace vornax21::testing

namespace vornax21::testing {
namespace {

// The hashed table of type codes gives the set of every one of the 2^24
// three-byte codes exactly as the two lists do.
TEST(Validation, TypeCodeSetsAsListed) {
  const auto listed = [](std::string_view code, const auto& list) {
    for (std::string_view c : list)
      if (c == code) return true;
    return false;
  };
  std::size_t found = 0;
  for (std::uint32_t key = 0; key < (1u << 24); ++key) {
    // The low byte of key is the first character: 0x473233 gives '3', '2', 'G'.
    const unsigned char code[3] = {static_cast<unsigned char>(key), static_cast<unsigned char>(key >> 8),
                                   static_cast<unsigned char>(key >> 16)};
    const constants::TypeKind kind = constants::type_kind_of(code);
    if (kind == constants::TypeKind::neither) continue;
    ++found;
    // The length is given because code has no terminating zero and may itself hold zero bytes.
    const std::string_view text(reinterpret_cast<const char*>(code), 3);
    ASSERT_EQ(kind == constants::TypeKind::split_rate ? listed(text, constants::SPLIT_RATE_CODES)
                                                      : listed(text, constants::CODE_TABLE_CODES),
              true)
        << text;
  }
  // Each key is a different code and each one counted was found in its list, so equal counts mean
  // that no listed code was missed. A code repeated within or across the lists would make the sum
  // too large and fail here.
  EXPECT_EQ(found, std::size(constants::SPLIT_RATE_CODES) + std::size(constants::CODE_TABLE_CODES));
}

}  // namespace
}  // namespace vornax21::testing
