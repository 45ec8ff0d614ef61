// The numeric toolkit: rounding half away from zero, exact quotients,
// stores, the numeric test and comparisons.
#include <gtest/gtest.h>

#include <string>

#include "decimal/decimal.hpp"
#include "decimal/zoned.hpp"
#include "support/random.hpp"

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

// The two-word integer against values worked out by hand (and checked with
// an arbitrary-precision calculator): carries between the words, signs, and
// the 64-bit quotient that does not fit 64 bits.
TEST(Int128, ArithmeticBeyondSixtyFourBits) {
  const auto text = [](wide v) { return to_string({v, 0}); };
  const wide e20 = wide{100000000000} * 1000000000;
  EXPECT_EQ(text(wide{999999} * 77082 * 999999999), "77081922840918077082");
  EXPECT_EQ(text(wide{INT64_MAX} * 3), "27670116110564327421");
  EXPECT_EQ(text(wide{UINT64_MAX} * wide{4294967297}), "79228162532711081662958534655");
  EXPECT_EQ(text(-e20 / 7), "-14285714285714285714");  // toward zero
  EXPECT_EQ(text(-e20 % 7), "-2");                     // the dividend's sign
  EXPECT_EQ(text(e20 * 10000000000 / 1000000000007), "999999999993000000");
  EXPECT_EQ(text(e20 * 10000000000 % 1000000000007), "49000000");
  EXPECT_EQ(text(wide{INT64_MIN} / -1), "9223372036854775808");
  EXPECT_EQ(text(wide{INT64_MIN} - 1 + 1), "-9223372036854775808");
  EXPECT_EQ(text(e20 + 5 - e20), "5");
  EXPECT_EQ(text(wide{UINT64_MAX} + 1), "18446744073709551616");
  EXPECT_EQ(text(-(wide{UINT64_MAX} + 1) * -1), "18446744073709551616");
  EXPECT_TRUE(-e20 < -1 && -1 < wide{0} && wide{0} < e20 && wide{INT64_MAX} < wide{INT64_MAX} + 1);
  EXPECT_EQ(static_cast<std::int64_t>(e20 / 100), 1000000000000000000);
  EXPECT_FALSE(e20.fits_int64());
  EXPECT_TRUE((-e20 / 100).fits_int64());
}

// Division and multiplication undo each other on values of every size: a
// product of two random values (each up to 63 bits) divided by one factor
// gives the other back, and quotient x divisor + remainder is the dividend.
TEST(Int128, ProductsAndQuotientsAgree) {
  vornax21::testing::SplitMix64 random(21);
  const auto next = [&] { return random.next(); };
  const auto random_value = [&] {
    const int bits = static_cast<int>(next() % 63) + 1;
    const auto v = static_cast<std::int64_t>(next() >> (64 - bits));
    return next() & 1 ? -wide{v} : wide{v};
  };
  for (int n = 0; n < 20000; ++n) {
    const wide a = random_value(), b = random_value(), c = random_value();
    if (b == 0) continue;
    const wide p = a * b + c;
    const wide q = p / b, r = p % b;
    ASSERT_EQ(q * b + r, p) << to_string({p, 0}) << " / " << to_string({b, 0});
    ASSERT_TRUE((r < 0 ? -r : r) < (b < 0 ? -b : b));
    ASSERT_TRUE(r == 0 || (r < 0) == (p < 0));
    if ((c < 0 ? -c : c) < (b < 0 ? -b : b) && (c == 0 || (c < 0) == (a * b < 0) || a * b == 0)) {
      ASSERT_EQ(q, a) << to_string({p, 0}) << " / " << to_string({b, 0});
    }
  }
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
  write_digits(bytes(field), field.size(), static_cast<std::uint64_t>(magnitude(to_scale({-125, 3}, 2))));
  EXPECT_EQ(field, "000000013");
  std::string count(4, 'x');
  write_digits(bytes(count), count.size(), 12);  // 012 moved into 4 digits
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
