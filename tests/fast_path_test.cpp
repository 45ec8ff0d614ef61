// The fast path against the general path at the edges of the range in which
// the fast path is proven exact: values just inside each bound (the fast path
// calculates the request) and just outside (it refuses the request when its
// tests prove the code, and otherwise hands it over, having written nothing),
// each factor limit, the widest field values, each rounding that lands on a
// half, and refusals whose code depends on which of two faults comes first.
// On every row both paths give the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <ostream>
#include <span>
#include <vector>

#include "decimal/reciprocal.hpp"
#include "driver/paths.hpp"
#include "support/conformance_vectors.hpp"
#include "support/diff.hpp"
#include "support/expectations.hpp"
#include "support/random.hpp"

namespace vornax21::testing {
namespace {

// What the fast path does with a request.
enum class Fast { calculates, refuses, hands_over };
constexpr Fast calculates = Fast::calculates, refuses = Fast::refuses, hands_over = Fast::hands_over;

struct Row {
  const char* what;
  Case request;
  Fast fast;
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
      {"factor 0.0000", Case(t).with({{"adjustment_factor", "000000"}}), calculates, "08"},
      {"factor 20.0000, the largest the fast path takes", Case(t).with({{"adjustment_factor", "200000"}}), calculates, "08"},
      {"factor 20.0001 goes to the general path", Case(t).with({{"adjustment_factor", "200001"}}), hands_over, "08"},
      {"factor 99.9999 goes to the general path", Case(t).with({{"adjustment_factor", "999999"}}), hands_over, "08"},
      {"factor not numeric", Case(t).with({{"adjustment_factor", "01 000"}}), refuses,
       "90"},
      {"split-rate: factor 20.0000 and the widest weight",
       Case(s).with({{"adjustment_factor", "200000"}, {"entry_weight", "999999", 1}}), calculates, "05"},
      {"split-rate: factor 20.0001", Case(s).with({{"adjustment_factor", "200001"}}), hands_over, "05"},
      {"split-rate: factor not read for rate 1", Case(s).with({{"adjustment_factor", "ABCDEF"}, {"rate_indicator", "1"}}),
       calculates, "03"},
      {"rejected: factor never read", Case(t).with({{"adjustment_factor", "999999"}, {"line_code", "", 1}}), calculates, "85"},

      // the flat shares: five digits
      {"flat share just fits (factor 13.6962)", low_count('3').with({{"adjustment_factor", "136962"}}), calculates, "06"},
      {"flat share one step too wide (factor 13.6963)", low_count('3').with({{"adjustment_factor", "136963"}}), refuses,
       "91"},
      {"flat amount just fits (factor 13.3989)", low_count('2').with({{"adjustment_factor", "133989"}}), calculates, "14"},
      {"flat amount one step too wide (factor 13.3990)", low_count('2').with({{"adjustment_factor", "133990"}}), refuses,
       "91"},

      // a line's weighted base and amount: nine digits
      {"line count x unit just fits (100 x 99999.99)", one_line("100", "009999999"), calculates, "08"},
      {"line count x unit one cent too wide (100 x 100000.00)", one_line("100", "010000000"), refuses, "91"},
      {"line amount just fits (factor 1.1441)", one_line("100", "009000000").with({{"adjustment_factor", "011441"}}),
       calculates, "08"},
      {"line amount too wide (factor 1.1442)", one_line("100", "009000000").with({{"adjustment_factor", "011442"}}),
       refuses, "91"},
      {"the widest unit amount with count 1", one_line("001", "999999999"), calculates, "08"},
      {"the widest count with a small unit amount", one_line("999", "000000001"), calculates, "07"},
      {"a unit amount that is not numeric", one_line("001", "00001000 "), refuses, "90"},
      {"a negative unit amount", one_line("001", "00001000p"), refuses, "90"},
      {"a line sum one cent too wide", Case(one_line("100", "009999999")).with({{"line_count", "001", 2}, {"line_unit_amount", "000000101", 2}}),
       refuses, "91"},

      // the entries: the widest weight and counts at the count limit
      {"variant C: count 60 and the widest weight",
       Case(t).with({{"entry_count", "060", 1}, {"entry_count", "000", 2}, {"entry_weight", "999999", 1},
                     {"adjustment_factor", "200000"}}),
       calculates, "07"},
      {"variant D: option count 1, count 60 and the widest weight",
       Case(t).with({{"option_flag", "Y"}, {"option_count", "001"}, {"entry_count", "060", 1}, {"entry_count", "000", 2},
                     {"entry_weight", "999999", 1}}),
       calculates, "12"},
      {"variant B: count 60 and the widest weight, factor 20.0000",
       Case(b).with({{"entry_count", "060", 1}, {"entry_count", "000", 2}, {"entry_weight", "999999", 1},
                     {"adjustment_factor", "200000"}}),
       calculates, "09"},
      {"an entry count that is not numeric in variant C", Case(t).with({{"entry_count", "0 5", 2}}), refuses, "90"},
      {"an entry count that is not numeric in variant A is not read",
       Case(t).with({{"entry_code", "", 2}, {"entry_count", "0 5", 1}}), calculates, "00"},
      {"an entry weight that is not numeric after the first blank entry code is not read",
       Case(t).with({{"entry_code", "", 3}, {"entry_weight", "ABCDEF", 4}}), calculates, "08"},

      // the limit check: nine digits for the rounded limit, the headroom, the margin
      {"rounded limit just fits (9999999.994)", limited("0000000001", "9999999994"), calculates, "08"},
      {"rounded limit too wide (9999999.995)", limited("0000000001", "9999999995"), refuses, "91"},
      {"margin just fits (-9999999.99): the excess is cancelled", limited("0999923395", "0000000010"), calculates, "02"},
      {"margin one cent too wide", limited("0999923396", "0000000010"), refuses, "91"},
      {"a limit that is not numeric", limited("0000000001", "00000001 0"), refuses, "90"},
      {"a limit that is not read: used amount zeros", limited("0000000000", "ABCDEFGHIJ"), calculates, "08"},

      // two faults: the one the general path meets first decides, so the
      // fast path hands the request over
      {"lines 1 and 2 too wide together, then line 3 not numeric: the 91 first",
       Case(one_line("100", "009999999"))
           .with({{"line_count", "001", 2}, {"line_unit_amount", "000000101", 2}, {"line_code", "L003", 3},
                  {"line_count", "001", 3}, {"line_unit_amount", "0000001 0", 3}}),
       hands_over, "91"},
      {"line 2 not numeric, then line 3 makes the sum too wide: the 90 first",
       Case(one_line("100", "009999999"))
           .with({{"line_count", "001", 2}, {"line_unit_amount", "0000001 0", 2}, {"line_code", "L003", 3},
                  {"line_count", "001", 3}, {"line_unit_amount", "000000101", 3}}),
       hands_over, "90"},
      {"a line too wide, then a limit used amount that is not numeric",
       Case(one_line("100", "010000000"))
           .with({{"line_count", "001", 2}, {"line_unit_amount", "009000000", 2}, {"limit_used_amount", "00000001 0"},
                  {"limit_amount", "0000000001"}}),
       hands_over, "91"},
      {"an entry weight that is not numeric", Case(t).with({{"entry_weight", "01 000", 1}}), refuses, "90"},

      // roundings on a half, away from zero (here: up)
      {"both shares of a line on a half cent", one_line("001", "000025000"), calculates, "07"},
      {"a split-rate total on a half cent", Case(s).with({{"entry_weight", "000000", 1}, {"start_date", "20240101"}}), calculates,
       "04"},
      {"variant B: 7.50 x 1 / 60 = 0.125",
       Case(b).with({{"entry_count", "001", 1}, {"group_code", "0000Z", 1}, {"entry_weight", "000019", 1},
                     {"adjustment_factor", "019165"}, {"line_unit_amount", "000000000", 1},
                     {"line_unit_amount", "000000000", 2}}),
       calculates, "09"},
      {"variant C: a weighted base of 192.745", Case(t).with({{"entry_count", "001", 1}, {"entry_weight", "050000", 1}}),
       calculates, "08"},
      {"variant D: an option base x count / option count of x.5 cents",
       Case(t).with({{"option_flag", "Y"}, {"option_count", "002"}, {"entry_count", "001", 1}, {"entry_weight", "000001", 1}}),
       calculates, "13"},
      {"a limit of 0.005 rounds to a cent", limited("0000000001", "0000000005"), calculates, "02"},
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
  EXPECT_EQ(took, row.fast != hands_over);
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

// Faults put into the conformance cases, one to three at a time, in every
// numeric field the calculation reads: a byte that is not a digit, the
// widest value, a first digit raised to 9, a factor beyond the fast path's
// bound or not numeric. Each request is refused, calculated or handed over, and whatever
// the fast path gives is byte for byte the general path's; the refusals it
// gives itself are counted, so that the test shows it gave some of each.
TEST(FastPathRefusals, FaultsPutIntoTheConformanceCasesGiveTheGeneralPathsBytes) {
  struct Place {
    const Field* field;
    std::size_t offset;  // in the CalcRecord
  };
  std::vector<Place> places;
  for (const Field& f : layout::calc_record_fields)
    if (f.numeric() && f.role != Role::OUTPUT) places.push_back({&f, f.offset});
  const auto table_places = [&](const Table& table, std::span<const Field> fields) {
    for (int i = 1; i <= table.count; ++i)
      for (const Field& f : fields)
        if (f.numeric() && f.role != Role::OUTPUT) places.push_back({&f, table.entry_offset(i) + f.offset});
  };
  table_places(layout::calc_record::code_table, layout::code_entry_fields);
  table_places(layout::calc_record::line_table, layout::line_entry_fields);

  SplitMix64 random(21);
  const auto next = [&](std::uint64_t bound) { return random.below(bound); };
  static constexpr unsigned char kNotDigits[] = {' ', 'A', '/', ':', 'p', 0x00, 0xB0, 0xFF};
  static constexpr const char* kFactors[] = {"999999", "200001", "01 000", "20000:"};
  std::size_t refused[2] = {}, handed_over = 0;
  const ConformanceVectors& vectors = conformance_vectors();
  for (std::size_t k = 0; k < vectors.size(); ++k) {
    for (int round = 0; round < 8; ++round) {
      Request sent = vectors.request(k);
      auto* calc = reinterpret_cast<unsigned char*>(&sent.calc);
      for (std::uint64_t faults = 1 + next(3); faults > 0; --faults) {
        const Place& at = places[next(places.size())];
        unsigned char* bytes = calc + at.offset;
        switch (next(4)) {
          case 0: bytes[next(at.field->width)] = kNotDigits[next(sizeof kNotDigits)]; break;
          case 1: std::memset(bytes, '9', at.field->width); break;
          case 2: bytes[0] = '9'; break;
          case 3:
            std::memcpy(reinterpret_cast<unsigned char*>(&sent.adjustment) + layout::adjustment_block::adjustment_factor.offset,
                        kFactors[next(std::size(kFactors))], layout::adjustment_block::adjustment_factor.width);
            break;
        }
      }
      Request general = sent, fast = sent;
      driver::calculate_general(reinterpret_cast<unsigned char*>(&general.calc),
                                reinterpret_cast<const unsigned char*>(&general.adjustment));
      if (!driver::calculate_fast(reinterpret_cast<unsigned char*>(&fast.calc),
                                  reinterpret_cast<const unsigned char*>(&fast.adjustment))) {
        ++handed_over;
        ASSERT_TRUE(same_bytes(fast, sent)) << "case " << k << ": the fast path wrote before it handed over";
        continue;
      }
      ASSERT_EQ(calc_record_differences(reinterpret_cast<const unsigned char*>(&fast.calc),
                                        reinterpret_cast<const unsigned char*>(&general.calc)),
                "")
          << "case " << k << ", round " << round;
      const std::string_view code = fast.return_code();
      if (code == "90" || code == "91") ++refused[code == "91"];
    }
  }
  EXPECT_GT(refused[0], 1000u) << "refusals the fast path gave with 90";
  EXPECT_GT(refused[1], 1000u) << "refusals the fast path gave with 91";
  EXPECT_GT(handed_over, 1000u);
}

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
