// The bounds that the fast path's unsigned 64-bit arithmetic rests on
// (driver/fast_path.cpp), as assertions written from the constants and the
// field widths they follow from: a change to a constant, a field or a bound
// that lets a product outgrow 64 bits, or a value the fast path stores
// unchecked outgrow its field, fails the build here.
//
// Values are integers of scaled digits: the adjustment factor F has 4
// decimals, ADJUSTED_SHARE and FIXED_SHARE 5, the amounts 2. A value split
// into shares, X, gives round(F x ADJUSTED_SHARE x X / 10^9) and
// round(FIXED_SHARE x X / 10^5); the fast path takes F up to kMaxFactor and
// X below kSplitBound (a stored 9-digit field, or one made zero when it is
// not, `capped`), and hands any other request to the general path.
#pragma once

#include <cstdint>
#include <limits>

#include "decimal/constants.hpp"
#include "decimal/decimal.hpp"
#include "decimal/reciprocal.hpp"
#include "records/record.hpp"

namespace vornax21::driver::bounds {

using decimal::wide;

constexpr std::uint64_t pow10(int k) { return k == 0 ? 1 : 10 * pow10(k - 1); }
constexpr std::uint64_t largest(std::int64_t a, std::int64_t b) { return static_cast<std::uint64_t>(a > b ? a : b); }

inline constexpr wide kWordMax = std::numeric_limits<std::uint64_t>::max();  // 2^64 - 1

// The largest adjustment factor of the fast path: 20.0000.
inline constexpr std::uint64_t kMaxFactor = 200000;
// Every value split into shares is below this.
inline constexpr std::uint64_t kSplitBound = pow10(9);

// The decimals that each share's product has beyond the split value's own,
// rounded off once.
inline constexpr int kAdjustedDecimals =
    layout::adjustment_block::adjustment_factor.scale + constants::ADJUSTED_SHARE.value.scale;
inline constexpr int kFixedDecimals = constants::FIXED_SHARE.value.scale;

// The weighted bases split into shares, as the fast path forms them (the
// others, a line's and variant D's, are capped). Split-rate and variants A
// and B: a weight (4 decimals) x a base amount, to 2 decimals; variant C,
// and variant D's option base: a count x a weight x a base amount / 60.
inline constexpr std::uint64_t kLargestWeight = pow10(records::code_entry::entry_weight.width) - 1;
inline constexpr std::uint64_t kLargestCount = pow10(records::code_entry::entry_count.width) - 1;
inline constexpr std::uint64_t kLargestBase =
    largest(constants::raw(constants::BASE_AMOUNT_1), constants::raw(constants::BASE_AMOUNT_2));
inline constexpr std::uint64_t kWeightDecimals = pow10(records::code_entry::entry_weight.scale);
inline constexpr std::uint64_t kWeightedBaseAB = kLargestWeight * kLargestBase / kWeightDecimals + 1;
inline constexpr std::uint64_t kWeightedBaseC =
    kLargestCount * kLargestWeight * kLargestBase / (constants::raw(constants::COUNT_DIVISOR) * kWeightDecimals) + 1;
static_assert(wide(kLargestCount) * kLargestWeight * kLargestBase <= kWordMax, "a count x weight x base outgrows 64 bits");
static_assert(kWeightedBaseAB < kSplitBound && kWeightedBaseC < kSplitBound,
              "a weighted base that is split uncapped can reach the split bound");
// Variant D scales its option base by count / option_count, by a reciprocal
// exact below its dividend bound.
static_assert(wide(kWeightedBaseC) * kLargestCount < decimal::RoundedQuotientBy::kDividendBound &&
                  pow10(records::calc_record::option_count.width) - 1 <= decimal::RoundedQuotientBy::kMaxDivisor,
              "variant D's option base x count is beyond the reciprocal's exact range");
// The excess, a rate of a difference below 10^9, stays below it.
static_assert(constants::raw(constants::EXCESS_RATE) <= static_cast<std::int64_t>(pow10(constants::EXCESS_RATE.value.scale)),
              "an excess can outgrow the difference it is a rate of");

// The bounds that follow from the factor bound and the two shares: checked
// for the constants below, and for any others a test tries.
template <std::uint64_t MaxFactor, std::uint64_t AdjustedShare, std::uint64_t FixedShare>
struct ShareBounds {
  // The widest product, F x ADJUSTED_SHARE x X, with the half added to round it.
  static constexpr wide kWidest = wide(MaxFactor) * AdjustedShare * (kSplitBound - 1) + pow10(kAdjustedDecimals) / 2;
  static_assert(kWidest <= kWordMax, "the widest product, factor x ADJUSTED_SHARE x a split value, outgrows 64 bits");
  static_assert(wide(FixedShare) * (kSplitBound - 1) + pow10(kFixedDecimals) / 2 <= kWordMax,
                "FIXED_SHARE x a split value outgrows 64 bits");

  // The split-rate total is stored without a check: its shares of the
  // largest weighted base, plus the largest add-on, times the larger rate.
  static constexpr std::uint64_t kLargestAddon = [] {
    std::int64_t m = 0;
    for (const auto& row : constants::ADDON_AMOUNTS)
      for (std::int64_t cell : row) m = cell > m ? cell : m;
    return static_cast<std::uint64_t>(m);
  }();
  static constexpr wide kSplitRateShares = wide(MaxFactor) * AdjustedShare * kWeightedBaseAB / pow10(kAdjustedDecimals) +
                                           wide(FixedShare) * kWeightedBaseAB / pow10(kFixedDecimals) + 2 + kLargestAddon;
  static constexpr wide kSplitRateTotal =
      kSplitRateShares *
          largest(constants::raw(constants::EQUAL_DATES_RATE), constants::raw(constants::UNEQUAL_DATES_RATE)) /
          pow10(constants::EQUAL_DATES_RATE.value.scale) +
      1;
  static_assert(constants::EQUAL_DATES_RATE.value.scale == constants::UNEQUAL_DATES_RATE.value.scale);
  static_assert(kSplitRateTotal < pow10(records::calc_record::total_amount.width),
                "the split-rate total, stored unchecked, can outgrow total_amount");

  static constexpr bool proven = true;
};

static_assert(ShareBounds<kMaxFactor, constants::raw(constants::ADJUSTED_SHARE), constants::raw(constants::FIXED_SHARE)>::proven);

}  // namespace vornax21::driver::bounds
