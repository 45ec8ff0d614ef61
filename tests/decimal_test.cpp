// The numeric toolkit: rounding half away from zero, exact quotients,
// stores, the numeric test and comparisons.
#include <gtest/gtest.h>

#include <string>

#include "decimal/decimal.hpp"

namespace vornax21::decimal {
namespace {

unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

TEST(Rounding, HalfAwayFromZeroAtEveryScale) {
  struct Row {
    wide raw;
    int scale;
    int to;
    wide want;
  };
  const Row rows[] = {
      {245, 2, 1, 25},          // 2.45 -> 2.5
      {-245, 2, 1, -25},        // -2.45 -> -2.5
      {244, 2, 1, 24},          // 2.44 -> 2.4
      {-244, 2, 1, -24},        // -2.44 -> -2.4
      {12345, 3, 2, 1235},      // a half cent moves up
      {-12345, 3, 2, -1235},    // and down, away from zero
      {12344, 3, 2, 1234},
      {5, 3, 2, 1},             // 0.005 -> 0.01 (a limit of 0.005)
      {499999999, 9, 0, 0},
      {500000000, 9, 0, 1},
      {7, 0, 2, 700},           // more decimals is exact
  };
  for (const Row& r : rows) EXPECT_EQ(to_scale({r.raw, r.scale}, r.to), r.want) << static_cast<long long>(r.raw);
}

TEST(Rounding, WideProductsRoundExactly) {
  // factor 99.9999 x 0.77082 x 9999999.99 = 770819228.40918077082: beyond 64 bits in raw digits
  const Exact p = Exact{999999, 4} * Exact{77082, 5} * Exact{999999999, 2};
  EXPECT_EQ(p.scale, 11);
  EXPECT_EQ(to_string({to_scale(p, 2), 2}), "770819228.41");
}

TEST(Quotient, ExactQuotientRoundedOnce) {
  // 7.50 x 1 / 60 = 0.125 -> 0.13; 0.30 x 1 / 60 = 0.005 -> 0.01
  EXPECT_EQ(rounded_quotient({750, 2}, {60, 0}, 2), 13);
  EXPECT_EQ(rounded_quotient({30, 2}, {60, 0}, 2), 1);
  EXPECT_EQ(rounded_quotient({29, 2}, {60, 0}, 2), 0);
  EXPECT_EQ(rounded_quotient({-750, 2}, {60, 0}, 2), -13);
  EXPECT_EQ(rounded_quotient({12345, 2}, {7, 0}, 3), 17636);  // 17.6357...
  EXPECT_EQ(rounded_quotient({1, 0}, {3, 0}, 2), 33);
  EXPECT_EQ(rounded_quotient({2, 0}, {3, 0}, 2), 67);
}

TEST(Store, MagnitudeZeroFilledAfterRounding) {
  std::string field(9, 'x');
  // -0.125 rounds to -0.13 first, then the magnitude is stored
  store_magnitude(bytes(field), field.size(), to_scale({-125, 3}, 2));
  EXPECT_EQ(field, "000000013");
  std::string count(4, 'x');
  store_magnitude(bytes(count), count.size(), 12);  // 012 moved into 4 digits
  EXPECT_EQ(count, "0012");
}

TEST(Store, FitsChecksIntegerDigits) {
  EXPECT_TRUE(fits(999999999, 9));
  EXPECT_FALSE(fits(1000000000, 9));
  EXPECT_FALSE(fits(-1000000000, 9));
  EXPECT_TRUE(fits(-999999999, 9));
  EXPECT_EQ(low_order(1234567890123, 9), 567890123);
}

TEST(NumericTest, EveryByteADigit) {
  const std::pair<std::string, bool> rows[] = {
      {"000", true}, {"123", true}, {" 12", false}, {"1 2", false}, {"12 ", false}, {"   ", false},
      {"1A2", false}, {"-12", false}, {std::string("1\0" "2", 3), false}, {"99p", false},
  };
  for (auto [text, numeric] : rows) {
    EXPECT_EQ(is_numeric(bytes(text), text.size()), numeric) << text;
    if (numeric) {
      EXPECT_EQ(digits_value(bytes(text), text.size()), std::stoll(text));
    }
  }
}

TEST(Compare, SignedValuesCompareNumerically) {
  EXPECT_LT(compare({-1, 0}, {60, 0}), 0);
  EXPECT_LT(compare({-1, 0}, {0, 0}), 0);
  EXPECT_GT(compare({61, 0}, {60, 0}), 0);
  EXPECT_EQ(compare({60, 0}, {60, 0}), 0);
  EXPECT_EQ(compare({600, 1}, {60, 0}), 0);  // scales are aligned exactly
}

TEST(Format, DecimalStrings) {
  EXPECT_EQ(to_string({231294, 2}), "2312.94");
  EXPECT_EQ(to_string({5, 3}), "0.005");
  EXPECT_EQ(to_string({-245, 2}), "-2.45");
  EXPECT_EQ(to_string({7, 0}), "7");
  EXPECT_EQ(to_string({0, 2}), "0.00");
}

}  // namespace
}  // namespace vornax21::decimal
