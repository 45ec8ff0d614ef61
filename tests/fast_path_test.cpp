// The fast path against the general path at the edges of the range in which
// the fast path is proven exact: values just inside each bound (the fast path
// takes the request) and just outside (it hands the request over, having
// written nothing), each factor limit, the widest field values, and each
// rounding that lands on a half. On every row both paths give the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "decimal/reciprocal.hpp"
#include "driver/paths.hpp"
#include "support/diff.hpp"
#include "support/expectations.hpp"

namespace vornax21::testing {
namespace {

struct Row {
  const char* what;
  Case request;
  bool fast;              // the fast path takes it
  std::string_view code;  // the return code both paths give
};
void PrintTo(const Row& r, std::ostream* out) { *out << r.what; }

// The entry route with one line worth count x unit (the second line worth
// nothing, its count keeps the line total at 5 or more).
Case one_line(std::string_view count, std::string_view unit) {
  return typical_request().with({{"line_count", count, 1}, {"line_unit_amount", unit, 1}, {"line_count", "005", 2},
                                 {"line_unit_amount", "000000000", 2}});
}

// The low-count route (line total 3) with the flat amount granted (group
// code "2") or not ("3").
Case low_count(char group) {
  const char code[] = {group, '\0'};
  return typical_request().with({{"line_count", "002", 1}, {"line_count", "001", 2}, {"group_code", code, 1}});
}

// The typical request with a limit that the check reads (used amount not zero).
Case limited(std::string_view used, std::string_view limit) {
  return typical_request().with({{"limit_used_amount", used}, {"limit_amount", limit}});
}

std::vector<Row> rows() {
  const Case t = typical_request();
  const Case s = split_rate_request();
  const Case b = typical_request().with({{"entry_code", "", 2}, {"option_flag", "Y"}});
  return {
      // the factor: the fast path's own bound, 20.0000
      {"factor 0.0000", Case(t).with({{"adjustment_factor", "000000"}}), true, "08"},
      {"factor 20.0000, the largest the fast path takes", Case(t).with({{"adjustment_factor", "200000"}}), true, "08"},
      {"factor 20.0001 goes to the general path", Case(t).with({{"adjustment_factor", "200001"}}), false, "08"},
      {"factor 99.9999 goes to the general path", Case(t).with({{"adjustment_factor", "999999"}}), false, "08"},
      {"factor not numeric is refused by the general path", Case(t).with({{"adjustment_factor", "01 000"}}), false,
       "90"},
      {"split-rate: factor 20.0000 and the widest weight",
       Case(s).with({{"adjustment_factor", "200000"}, {"entry_weight", "999999", 1}}), true, "05"},
      {"split-rate: factor 20.0001", Case(s).with({{"adjustment_factor", "200001"}}), false, "05"},
      {"split-rate: factor not read for rate 1", Case(s).with({{"adjustment_factor", "ABCDEF"}, {"rate_indicator", "1"}}),
       true, "03"},
      {"rejected: factor never read", Case(t).with({{"adjustment_factor", "999999"}, {"line_code", "", 1}}), true, "85"},

      // the flat shares: five digits
      {"flat share just fits (factor 13.6962)", low_count('3').with({{"adjustment_factor", "136962"}}), true, "06"},
      {"flat share one step too wide (factor 13.6963)", low_count('3').with({{"adjustment_factor", "136963"}}), false,
       "91"},
      {"flat amount just fits (factor 13.3989)", low_count('2').with({{"adjustment_factor", "133989"}}), true, "14"},
      {"flat amount one step too wide (factor 13.3990)", low_count('2').with({{"adjustment_factor", "133990"}}), false,
       "91"},

      // a line's weighted base and amount: nine digits
      {"line count x unit just fits (100 x 99999.99)", one_line("100", "009999999"), true, "08"},
      {"line count x unit one cent too wide (100 x 100000.00)", one_line("100", "010000000"), false, "91"},
      {"line amount just fits (factor 1.1441)", one_line("100", "009000000").with({{"adjustment_factor", "011441"}}),
       true, "08"},
      {"line amount too wide (factor 1.1442)", one_line("100", "009000000").with({{"adjustment_factor", "011442"}}),
       false, "91"},
      {"the widest unit amount with count 1", one_line("001", "999999999"), true, "08"},
      {"the widest count with a small unit amount", one_line("999", "000000001"), true, "07"},
      {"a unit amount that is not numeric", one_line("001", "00001000 "), false, "90"},
      {"a negative unit amount", one_line("001", "00001000p"), false, "90"},
      {"a line sum one cent too wide", Case(one_line("100", "009999999")).with({{"line_count", "001", 2}, {"line_unit_amount", "000000101", 2}}),
       false, "91"},

      // the entries: the widest weight and counts at the count limit
      {"variant C: count 60 and the widest weight",
       Case(t).with({{"entry_count", "060", 1}, {"entry_count", "000", 2}, {"entry_weight", "999999", 1},
                     {"adjustment_factor", "200000"}}),
       true, "07"},
      {"variant D: option count 1, count 60 and the widest weight",
       Case(t).with({{"option_flag", "Y"}, {"option_count", "001"}, {"entry_count", "060", 1}, {"entry_count", "000", 2},
                     {"entry_weight", "999999", 1}}),
       true, "12"},
      {"variant B: count 60 and the widest weight, factor 20.0000",
       Case(b).with({{"entry_count", "060", 1}, {"entry_count", "000", 2}, {"entry_weight", "999999", 1},
                     {"adjustment_factor", "200000"}}),
       true, "09"},
      {"an entry count that is not numeric in variant C", Case(t).with({{"entry_count", "0 5", 2}}), false, "90"},
      {"an entry count that is not numeric in variant A is not read",
       Case(t).with({{"entry_code", "", 2}, {"entry_count", "0 5", 1}}), true, "00"},
      {"an entry weight that is not numeric after the first blank entry code is not read",
       Case(t).with({{"entry_code", "", 3}, {"entry_weight", "ABCDEF", 4}}), true, "08"},

      // the limit check: nine digits for the rounded limit, the headroom, the margin
      {"rounded limit just fits (9999999.994)", limited("0000000001", "9999999994"), true, "08"},
      {"rounded limit too wide (9999999.995)", limited("0000000001", "9999999995"), false, "91"},
      {"margin just fits (-9999999.99): the excess is cancelled", limited("0999923395", "0000000010"), true, "02"},
      {"margin one cent too wide", limited("0999923396", "0000000010"), false, "91"},
      {"a limit that is not numeric", limited("0000000001", "00000001 0"), false, "90"},
      {"a limit that is not read: used amount zeros", limited("0000000000", "ABCDEFGHIJ"), true, "08"},

      // roundings on a half, away from zero (here: up)
      {"both shares of a line on a half cent", one_line("001", "000025000"), true, "07"},
      {"a split-rate total on a half cent", Case(s).with({{"entry_weight", "000000", 1}, {"start_date", "20240101"}}), true,
       "04"},
      {"variant B: 7.50 x 1 / 60 = 0.125",
       Case(b).with({{"entry_count", "001", 1}, {"group_code", "0000Z", 1}, {"entry_weight", "000019", 1},
                     {"adjustment_factor", "019165"}, {"line_unit_amount", "000000000", 1},
                     {"line_unit_amount", "000000000", 2}}),
       true, "09"},
      {"variant C: a weighted base of 192.745", Case(t).with({{"entry_count", "001", 1}, {"entry_weight", "050000", 1}}),
       true, "08"},
      {"variant D: an option base x count / option count of x.5 cents",
       Case(t).with({{"option_flag", "Y"}, {"option_count", "002"}, {"entry_count", "001", 1}, {"entry_weight", "000001", 1}}),
       true, "13"},
      {"a limit of 0.005 rounds to a cent", limited("0000000001", "0000000005"), true, "02"},
  };
}

class FastPathBoundary : public ::testing::TestWithParam<Row> {};

TEST_P(FastPathBoundary, BothPathsGiveTheSameBytes) {
  const Row& row = GetParam();
  Case general = row.request, fast = row.request;
  driver::calculate_general(reinterpret_cast<unsigned char*>(&general.calc),
                            reinterpret_cast<const unsigned char*>(&general.adjustment));
  const bool took = driver::calculate_fast(reinterpret_cast<unsigned char*>(&fast.calc),
                                           reinterpret_cast<const unsigned char*>(&fast.adjustment));
  EXPECT_EQ(took, row.fast);
  EXPECT_EQ(general.return_code(), row.code);
  if (took) {
    EXPECT_EQ(calc_record_differences(fast.bytes(), general.bytes()), "");
  } else {
    EXPECT_EQ(std::memcmp(&fast, &row.request, sizeof fast), 0) << "the fast path wrote before it handed over";
  }
  // and VORNAX21, which takes one of the two
  EXPECT_EQ(calc_record_differences(row.request.calculated().bytes(), general.bytes()), "");
}

INSTANTIATE_TEST_SUITE_P(Bounds, FastPathBoundary, ::testing::ValuesIn(rows()), RowName{});

// Variant D's division by option_count, a multiplication by a reciprocal:
// for every divisor, the dividends just below, on and just above the half of
// a quotient step, at the bottom and at the top of the range.
TEST(RoundedQuotientBy, EveryDivisorAtEveryRoundingEdge) {
  using decimal::RoundedQuotientBy;
  constexpr std::uint64_t top = RoundedQuotientBy::kDividendBound;
  for (std::uint64_t d = 1; d <= RoundedQuotientBy::kMaxDivisor; ++d) {
    const RoundedQuotientBy by(d);
    for (const std::uint64_t q : {std::uint64_t{0}, std::uint64_t{1}, top / d - 1})
      for (const std::uint64_t r : {std::uint64_t{0}, (d - 1) / 2, d / 2, (d + 1) / 2, d - 1}) {
        const std::uint64_t n = q * d + r;
        ASSERT_EQ(by(n), (2 * n + d) / (2 * d)) << n << " / " << d;
      }
    ASSERT_EQ(by(top - 1), (2 * (top - 1) + d) / (2 * d)) << d;
  }
}

// The roundings' divisions by constants, as shifts and multiplications: on
// each side of a multiple, at the bottom and at the top of the 64-bit range.
template <std::uint64_t D>
void expect_exact_quotients() {
  constexpr std::uint64_t ones = ~std::uint64_t{0};
  for (const std::uint64_t q : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{12345}, ones / D - 1, ones / D})
    for (const std::uint64_t r : {std::uint64_t{0}, std::uint64_t{1}, D / 2, D - 1}) {
      const std::uint64_t x = q * D + r;
      if (x / D != q) continue;  // beyond 2^64
      ASSERT_EQ(decimal::ConstantDivisor<D>::quotient(x), q) << x << " / " << D;
    }
  ASSERT_EQ(decimal::ConstantDivisor<D>::quotient(ones), ones / D) << D;
}

TEST(RoundedQuotientBy, ConstantDivisorsAtEveryEdge) {
  expect_exact_quotients<10>();
  expect_exact_quotients<100>();
  expect_exact_quotients<10000>();
  expect_exact_quotients<100000>();
  expect_exact_quotients<100000000>();
  expect_exact_quotients<1000000000>();
  expect_exact_quotients<120>();      // variant B's count scaling, rounded
  expect_exact_quotients<1200000>();  // variants C's and D's, rounded
}

// The high half of a product as 32-bit x86 makes it, against known products.
TEST(RoundedQuotientBy, HighProductOfHalves) {
  constexpr std::uint64_t ones = ~std::uint64_t{0};
  struct Product {
    std::uint64_t a, b, high;
  };
  for (const Product& p : {Product{0, ones, 0}, Product{ones, ones, ones - 1}, Product{1ull << 32, 1ull << 32, 1},
                           Product{0xFFFFFFFFu, 0xFFFFFFFFu, 0}, Product{ones, 2, 1}, Product{0x8000000000000001u, 6, 3},
                           Product{0x123456789ABCDEF0u, 0x0FEDCBA987654321u, 0x0121FA00AD77D742u}}) {
    EXPECT_EQ(decimal::detail::high_product_of_halves(p.a, p.b), p.high) << p.a << " x " << p.b;
    EXPECT_EQ(decimal::detail::high_product_of_halves(p.b, p.a), p.high) << p.b << " x " << p.a;
    EXPECT_EQ(decimal::high_product(p.a, p.b), p.high) << p.a << " x " << p.b;
  }
}

}  // namespace
}  // namespace vornax21::testing
