// The fast path of the untraced call: the same procedures as the general
// path, for the requests whose every value is provably in range, in unsigned
// 64-bit integers of scaled digits, reading the caller's CalcRecord in place
// and writing each output once, at the end.
//
// How it decides. The checks of validation and the text tests of the paths
// are made as the general path makes them, in the same order, so every
// return code comes out the same. Each numeric field is read once, where the
// general path reads it, and tested for digits with word arithmetic; every
// test that would refuse the request ("90": a byte other than a digit where
// the calculation reads a number) goes into one word, `digit_faults_`, every
// stored value that might not fit its field ("91") into the largest of the
// 9-digit ones, `widest_`, or for the flat shares of five digits and the
// signed work fields of the limit check into `narrow_too_wide_`, and the
// fast path's own bound on the factor into `in_range_`. At the end a request
// that passed them all is written out. A request that failed is refused here
// when the three prove the code, and otherwise goes whole to the general
// path, which gives its refusal or its rare result; the caller's record has
// then not been written: a failing subscript guard, too, leaves it as it was.
//
// Which refusal. The general path refuses at its first read of a field that
// is not numeric ("90") or its first store that does not fit ("91"); until
// then both paths compute the same values and so take the same branches. So
// with the factor within the bound (`in_range_`):
//  - no digit fault and a value too wide: the first refusal is a "91", since
//    every number read before it was numeric, and there is one, since the
//    value that did not fit is a stored one, or a sum of non-negative stored
//    ones that holds the one that did not fit first;
//  - a digit fault and no value too wide: the first refusal is a "90". A
//    "91" before the first field that is not numeric would be a value of
//    numeric fields that the fast path tests too, either where it is formed
//    or in a sum that holds it, and a sum (the entries' total, the lines')
//    is exact here even with values made of a field that is not numeric
//    after it, since every term of it passed `fits`, which holds for any
//    64-bit value;
//  - both: either may come first, and the general path decides.
//
// Why the arithmetic is exact. Every value is a non-negative integer of
// scaled digits (the only negative inputs, signed unit amounts, are refused,
// so they never stay here; the three signed work fields of the limit check
// are formed as signed 64-bit differences of values below 10^10). The
// widest product is a share split, factor x ADJUSTED_SHARE x X, with the
// factor within the fast path's bound and X below 10^9. That it fits 64
// bits, and the bounds it rests on (the weighted bases that are split
// uncapped, variant D's reciprocal, the split-rate total, which is stored
// unchecked), are assertions in driver/fast_path_bounds.hpp written from the
// constants and the field widths, so a change that breaks one fails the
// build. A line's weighted base and variant D's,
// which can exceed 10^9, are replaced by zero for the arithmetic that
// follows when they do (`capped`); such a request is refused anyway. The
// other products are far smaller (below 10^16), sums add at most seven
// values below 10^10, and every other stored value is checked against its
// field (`fits`).
//
// Every rounding is half up (all values are non-negative) and divides by an
// even compile-time constant, as a shift and a multiplication exact for
// every 64-bit dividend (`decimal::ConstantDivisor`: left to itself, GCC
// uses the divide instruction in the blocks it guesses to be rare, such as
// the later lines of a table); variant D's by option_count, a run-time value
// (1..999), is a multiplication too, by a reciprocal made once a call
// (`decimal::RoundedQuotientBy`).
#include <cstdint>
#include <cstring>
#include <string_view>

#include "calc/rules.hpp"
#include "decimal/constants.hpp"
#include "decimal/reciprocal.hpp"
#include "decimal/zoned.hpp"
#include "driver/fast_path_bounds.hpp"
#include "driver/paths.hpp"
#include "driver/refusal.hpp"
#include "driver/subscript_guard.hpp"
#include "records/record.hpp"

namespace vornax21::driver {
namespace {

using constants::TypeKind;
namespace cr = records::calc_record;
namespace ce = records::code_entry;
namespace le = records::line_entry;
using bounds::pow10;
using constants::raw;
using rules::Variant;

// n / d rounded half up, for a constant d > 0: the exact quotient, rounded once.
template <std::uint64_t D>
constexpr std::uint64_t rounded_quotient(std::uint64_t n) {
  return decimal::ConstantDivisor<2 * D>::quotient(2 * n + D);
}

// x / 10^k rounded half up (k >= 1).
template <int K>
constexpr std::uint64_t round_off(std::uint64_t x) {
  return decimal::ConstantDivisor<pow10(K)>::quotient(x + pow10(K) / 2);
}

// The level of ADDON_AMOUNTS that each byte selects as a level key, or 0.
struct LevelOfKey {
  std::uint8_t level[256] = {};
  constexpr LevelOfKey() {
    for (int key = 0; key < 256; ++key) level[key] = static_cast<std::uint8_t>(constants::addon_cell('0', static_cast<unsigned char>(key)).level);
  }
};
inline constexpr LevelOfKey kLevelOfKey;

// The rows of ADDON_AMOUNTS, indexed [row][level] from 1, and a row 0 of
// zeros for a rate indicator that selects no row: with it the add-on, zero
// at the start of every call, is never set and so stays zero, which is what
// "0" from row 0 gives too.
struct AddonRows {
  std::int64_t cells[3][7] = {};
  const std::int64_t* row[3] = {};
  std::uint8_t row_of_rate[256] = {};  // the row each rate indicator selects, or 0
  constexpr AddonRows() {
    for (int r = 1; r <= 2; ++r)
      for (int l = 1; l <= 6; ++l) cells[r][l] = constants::ADDON_AMOUNTS[r - 1][l - 1];
    for (int r = 0; r <= 2; ++r) row[r] = cells[r];
    for (int rate = 0; rate < 256; ++rate)
      row_of_rate[rate] = static_cast<std::uint8_t>(constants::addon_cell(static_cast<unsigned char>(rate), 'S').row);
  }
};
inline constexpr AddonRows kAddonRows;

// ---- the call

class FastCall {
 public:
  FastCall(const unsigned char* calc, const unsigned char* adjustment) : in_(calc), adjustment_(adjustment) {}

  // True when the request stayed in range: the outputs are ready for `write`.
  bool run() {
    validate_and_dispatch();
    return in_range();
  }
  void write(unsigned char* calc) const;
  // For a request that did not stay in range: the code that refuses it when
  // its tests prove which ("90" or "91"), or null when only the general path
  // can tell.
  const char* refusal() const;

 private:
  // ---- the procedures
  void validate_and_dispatch();
  void calculate_split_rate();
  void calculate_code_table();
  void take_low_count_route();
  void take_entry_route();
  // written once for each variant: its flag, its count and its weighted base
  template <Variant V>
  void value_entries();
  void compute_excess();
  void check_excess_limit();
  // The amounts of the lines into line_amount_, and their sum. The first
  // blank line code ends the loop over the table (later lines still count in
  // line_count_total, and keep zero here); a zero count skips its line.
  [[gnu::always_inline]] std::uint64_t value_lines() {
    std::uint64_t sum = 0;
    // unrolled, so that each line's fields are at constant offsets and the
    // loop keeps no index or pointers of its own
#pragma GCC unroll 6
    for (int i = 1; i <= 6; ++i) {
      if (blank(line_entry(i, le::line_code), le::line_code.width)) break;
      if (line_counts_.value[i - 1] == 0) continue;
      // count x unit amount < 10^12: capped before it is split
      const std::uint64_t weighted_base =
          capped(line_counts_.value[i - 1] * number(line_entry(i, le::line_unit_amount), le::line_unit_amount.width));
      // the adjusted share fits when the amount, which holds it, does
      const std::uint64_t amount = fits(adjusted_share(weighted_base) + fixed_share(weighted_base));
      line_amount_[i - 1] = amount;
      sum += amount;
    }
    return sum;
  }

  // ---- reading the request in place
  const unsigned char* field(const Field& f) const { return in_ + f.offset; }
  const unsigned char* field(const Table& t, int i, const Field& f) const {
    check_subscript(static_cast<std::int16_t>(i));
    return in_ + t.entry_offset(i) + f.offset;
  }
  const unsigned char* code_entry(int i, const Field& f) const { return field(cr::code_table, i, f); }
  const unsigned char* line_entry(int i, const Field& f) const { return field(cr::line_table, i, f); }
  unsigned char byte(const Field& f) const { return *field(f); }
  // Every byte a space; as arithmetic on the loaded bytes, so that it makes no branch.
  static bool blank(const unsigned char* p, std::size_t n) {
    std::uint64_t differ = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      std::uint32_t w;
      std::memcpy(&w, p + i, 4);
      differ |= w ^ 0x20202020u;
    }
    for (; i < n; ++i) differ |= p[i] ^ 0x20u;
    return differ == 0;
  }
  // The tests, folded together once at the end: every number read was
  // numeric, every stored value fits its field, the factor is within bound.
  bool all_numeric() const { return (digit_faults_ & decimal::kDigitFaultBits) == 0; }
  bool all_fit() const { return (widest_ < pow10(9)) & !narrow_too_wide_; }
  bool in_range() const {
    const bool numeric = all_numeric(), fit = all_fit();
    return in_range_ & numeric & fit;  // without a branch for each
  }
  // A field the calculation reads as a number, tested by the caller (the
  // factor, an entry's count), that is not numeric: one of the faults of `number`.
  void not_numeric_if(bool fault) { digit_faults_ |= static_cast<std::uint64_t>(fault) << 7; }
  // A number that the calculation reads: a byte other than a digit refuses
  // the request, so it leaves this path.
  std::uint64_t number(const unsigned char* p, std::size_t n) { return decimal::read_zoned_value(p, n, digit_faults_); }
  // A value stored into a 9-digit field: one that does not fit would refuse
  // the request. The largest of them is kept and tested once at the end;
  // that this holds for any 64-bit value, a value made of a field that is
  // not numeric too, is what lets `refusal` tell a "90" from a "91".
  std::uint64_t fits(std::uint64_t v) {
    widest_ = v > widest_ ? v : widest_;
    return v;
  }
  // The same for a value that is then split into shares: one that does not
  // fit counts as zero from here on, so that the product bound holds.
  std::uint64_t capped(std::uint64_t v) {
    fits(v);
    return v < bounds::kSplitBound ? v : 0;
  }
  // A value stored into a field of five digits.
  std::uint64_t fits_five(std::uint64_t v) {
    narrow_too_wide_ |= v >= pow10(5);
    return v;
  }
  // A signed work field of 9 digits.
  std::int64_t fits_signed(std::int64_t v) {
    narrow_too_wide_ |= v >= static_cast<std::int64_t>(pow10(9)) || v <= -static_cast<std::int64_t>(pow10(9));
    return v;
  }

  // ---- the share split: a value into its factor-scaled and fixed shares,
  // each rounded on its own (X < 10^9)
  std::uint64_t adjusted_share(std::uint64_t x) const { return round_off<bounds::kAdjustedDecimals>(factor_share_ * x); }
  static std::uint64_t fixed_share(std::uint64_t x) {
    return round_off<bounds::kFixedDecimals>(raw(constants::FIXED_SHARE) * x);
  }
  // The add-on of level key `key` in the row of the rate indicator; addon_
  // keeps its value when either selects no cell.
  void look_up_addon_amount(unsigned char key) {
    const int level = kLevelOfKey.level[key];
    addon_ = level != 0 ? static_cast<std::uint64_t>(addon_row_[level]) : addon_;
  }
  void read_factor() {
    const decimal::ZonedDigits f = decimal::read_zoned_exact(adjustment_ + layout::adjustment_block::adjustment_factor.offset,
                                                            layout::adjustment_block::adjustment_factor.width);
    // Not numeric, it refuses the request at the first share split, as a
    // number read there; it counts as zero here, as it does there.
    not_numeric_if(!f.numeric);
    in_range_ &= !f.numeric || static_cast<std::uint64_t>(f.value) <= bounds::kMaxFactor;
    factor_share_ = (f.numeric ? static_cast<std::uint64_t>(f.value) : 0) * raw(constants::ADJUSTED_SHARE);
  }
  // a literal of two characters
  void set_return_code(std::string_view code) { return_code_ = code.data(); }

  const unsigned char* in_;
  const unsigned char* adjustment_;
  bool in_range_ = true;
  std::uint64_t digit_faults_ = 0;  // decimal::digit_faults of every number read
  std::uint64_t widest_ = 0;        // the largest value `fits` saw
  bool narrow_too_wide_ = false;    // a value too wide for a field of five digits or a signed one

  // the request as validation leaves it
  unsigned char rate_ = 0;
  bool first_rate_set_ = false;
  std::uint64_t factor_share_ = 0;  // adjustment_factor x ADJUSTED_SHARE, 9 decimals
  const std::int64_t* addon_row_ = nullptr;  // the row of ADDON_AMOUNTS for the rate indicator
  std::uint64_t addon_ = 0;
  std::uint64_t option_count_ = 1;  // read by validation when variant D may divide by it

  // the outputs
  bool low_count_ = false;
  // The code's literal: kept as a pointer and copied once, since two byte
  // stores read back as one word would stall the load.
  const char* return_code_ = "00";
  std::uint64_t line_count_1_3_ = 0, line_count_total_ = 0;
  std::uint64_t excess_amount_ = 0, total_amount_ = 0, flat_amount_ = 0;
  std::uint64_t entry_amount_[6] = {}, line_amount_[6] = {};
  decimal::TableCounts line_counts_;   // cleaned, set on the code-table path (none cleaned on the others)
  decimal::TableCounts entry_counts_;  // set on the entry route
  std::uint64_t variant_total_ = 0;   // the total of the variant that ran
  unsigned char variant_flag_ = rules::STARTING_FLAG;
};

void FastCall::validate_and_dispatch() {
  // 1. Dates are compared as plain bytes, for every type code, known or not:
  // as big-endian words, unsigned.
  std::uint64_t start, end;
  std::memcpy(&start, field(cr::start_date), 8);
  std::memcpy(&end, field(cr::end_date), 8);
  if constexpr (std::endian::native == std::endian::little) {
    start = __builtin_bswap64(start);
    end = __builtin_bswap64(end);
  }
  if (start > end) return set_return_code("40");
  const TypeKind kind = constants::type_kind_of(field(cr::type_code));
  // 2. A split-rate request values its first entry.
  if (kind == TypeKind::split_rate && blank(code_entry(1, ce::entry_code), ce::entry_code.width))
    return set_return_code("70");
  // 3. A code-table request needs its first line.
  if (kind == TypeKind::code_table && blank(line_entry(1, le::line_code), le::line_code.width))
    return set_return_code("85");
  // 4. Variant D divides by option_count, so it must be a count and not zero.
  if (kind == TypeKind::code_table && !blank(code_entry(2, ce::entry_code), ce::entry_code.width) &&
      byte(cr::option_flag) == constants::OPTION_TAKEN[0]) {
    const decimal::ZonedDigits count = decimal::read_zoned(field(cr::option_count), cr::option_count.width);
    if (!count.numeric || count.value == 0) return set_return_code("15");
    option_count_ = static_cast<std::uint64_t>(count.value);
  }
  // 5. The rate set of the base amounts; 6. dispatch.
  rate_ = byte(cr::rate_indicator);
  first_rate_set_ = constants::FIRST_RATE_SET.contains(rate_);
  addon_row_ = kAddonRows.row[kAddonRows.row_of_rate[rate_]];
  if (kind == TypeKind::split_rate) calculate_split_rate();
  else if (kind == TypeKind::code_table) calculate_code_table();
  else set_return_code("10");
}

void FastCall::calculate_split_rate() {
  if (!constants::SPLIT_RATE_RATES.contains(rate_)) return set_return_code("35");
  if (constants::NOT_COMPUTED_RATES.contains(rate_)) return set_return_code("03");
  read_factor();
  // weight (4 decimals) x base amount (2): below 10^13, rounded to 2 decimals
  const std::uint64_t base = static_cast<std::uint64_t>(raw(first_rate_set_ ? constants::BASE_AMOUNT_1 : constants::BASE_AMOUNT_2));
  const std::uint64_t weighted_base =
      round_off<4>(number(code_entry(1, ce::entry_weight), ce::entry_weight.width) * base);
  // Below bounds::kWeightedBaseAB, so that the total, stored unchecked, fits
  // its field (bounds::ShareBounds).
  const std::uint64_t shares = adjusted_share(weighted_base) + fixed_share(weighted_base);
  look_up_addon_amount(code_entry(1, ce::group_code)[4]);
  const bool equal_dates = std::memcmp(field(cr::start_date), field(cr::end_date), 8) == 0;
  total_amount_ = round_off<1>((shares + addon_) * static_cast<std::uint64_t>(raw(
                                                        equal_dates ? constants::EQUAL_DATES_RATE : constants::UNEQUAL_DATES_RATE)));
  entry_amount_[0] = total_amount_;
  set_return_code(equal_dates ? "05" : "04");
}

void FastCall::calculate_code_table() {
  // A count that is not numeric counts as zero and goes back as "000".
  decimal::read_table_counts(line_entry(1, le::line_count), cr::line_table.entry_width, le::line_count.width, line_counts_);
  const std::uint32_t* count = line_counts_.value;
  line_count_1_3_ = std::uint64_t{count[0]} + count[1] + count[2];
  line_count_total_ = line_count_1_3_ + count[3] + count[4] + count[5];
  if (line_count_total_ < static_cast<std::uint64_t>(raw(constants::LOW_COUNT_LIMIT))) take_low_count_route();
  else take_entry_route();
}

void FastCall::take_low_count_route() {
  low_count_ = true;
  read_factor();
  const std::uint64_t flat_base =
      static_cast<std::uint64_t>(raw(first_rate_set_ ? constants::FLAT_BASE_AMOUNT_1 : constants::FLAT_BASE_AMOUNT_2));
  const std::uint64_t flat_adjusted_part = fits_five(adjusted_share(flat_base));
  const std::uint64_t flat_fixed_part = fixed_share(flat_base);
  const unsigned char group = code_entry(1, ce::group_code)[0];
  const bool equal_dates = std::memcmp(field(cr::start_date), field(cr::end_date), 8) == 0;
  const bool granted =
      group == constants::FLAT_GROUP[0] || (group == constants::FLAT_GROUP_SAME_DAY[0] && equal_dates);
  std::uint64_t flat = granted ? fits_five(flat_adjusted_part + flat_fixed_part) : 0;
  // Each of these only ever clears the flat amount.
  const unsigned char suppress_class = byte(cr::flat_suppress_class);
  if (constants::FLAT_SUPPRESS_CLASSES.contains(suppress_class) ||
      byte(cr::flat_suppress_flag) == constants::FLAT_SUPPRESS_FLAG[0] || line_count_total_ == 0)
    flat = 0;
  flat_amount_ = flat;

  const std::uint64_t lines = value_lines();
  set_return_code(flat != 0 ? "14" : "06");
  total_amount_ = fits(lines + flat);
}

void FastCall::take_entry_route() {
  const unsigned char flag = byte(cr::option_flag);
  if (!constants::OPTION_FLAGS.contains(flag)) return set_return_code("20");
  // Counts that are not numeric are left out of the total.
  decimal::read_table_counts(code_entry(1, ce::entry_count), cr::code_table.entry_width, ce::entry_count.width, entry_counts_);
  const std::uint32_t* count = entry_counts_.value;
  const std::uint64_t entry_count_total = std::uint64_t{count[0]} + count[1] + count[2] + count[3] + count[4] + count[5];
  if (entry_count_total > static_cast<std::uint64_t>(raw(constants::ENTRY_COUNT_LIMIT))) return set_return_code("16");
  const bool second_entry = !blank(code_entry(2, ce::entry_code), ce::entry_code.width);
  const bool option = flag == constants::OPTION_TAKEN[0];
  read_factor();
  switch (rules::variant_of(second_entry, option)) {
    case Variant::A: value_entries<Variant::A>(); break;
    case Variant::B: value_entries<Variant::B>(); break;
    case Variant::C: value_entries<Variant::C>(); break;
    case Variant::D: value_entries<Variant::D>(); break;
  }
  // A request already out of range goes on too, without a branch to leave
  // early: its values are unsigned and wrap at worst, and the signed ones of
  // the limit check stay far from overflow (see there).
  compute_excess();
}

// The pass of the chosen variant over the entries before the first blank
// entry code (variants A and B stop at entry 2, which is blank for them). As
// for the lines, all six are worked out and the ones not reached masked away.
template <Variant V>
void FastCall::value_entries() {
  const std::uint64_t base = static_cast<std::uint64_t>(raw(first_rate_set_ ? constants::BASE_AMOUNT_1 : constants::BASE_AMOUNT_2));
  constexpr std::uint64_t divisor = static_cast<std::uint64_t>(raw(constants::COUNT_DIVISOR));
  // option_count as validation read it, a count of 1..999 for variant D
  const std::uint64_t option_count = V == Variant::D ? option_count_ : 1;
  const decimal::RoundedQuotientBy per_option_count(option_count);
  std::uint64_t total = 0;
  // unrolled, as the lines are
#pragma GCC unroll 6
  for (int i = 1; i <= 6; ++i) {
    if (blank(code_entry(i, ce::entry_code), ce::entry_code.width)) break;
    // the count, read by the count check of the entry route; variant A uses none
    std::uint64_t count = 0;
    if constexpr (V != Variant::A) {
      not_numeric_if((entry_counts_.not_numeric & (1u << (i - 1))) != 0);
      count = entry_counts_.value[i - 1];
    }
    // the add-on carries over from the last entry that had one
    const int level = kLevelOfKey.level[code_entry(i, ce::group_code)[4]];
    addon_ = level != 0 ? static_cast<std::uint64_t>(addon_row_[level]) : addon_;
    std::uint64_t weighted_base;
    if constexpr (V == Variant::A || V == Variant::B) {
      // the first entry's weight x base, 6 decimals to 2: below bounds::kWeightedBaseAB
      weighted_base = round_off<4>(number(code_entry(1, ce::entry_weight), ce::entry_weight.width) * base);
    } else {
      const std::uint64_t weight_base = number(code_entry(i, ce::entry_weight), ce::entry_weight.width) * base;
      if constexpr (V == Variant::C) {
        // count x weight x base / 60, 6 decimals to 2: below bounds::kWeightedBaseC
        weighted_base = rounded_quotient<divisor * pow10(4)>(count * weight_base);
      } else {
        // option_count units first (below bounds::kWeightedBaseC), then scaled
        // to the entry's own count
        const std::uint64_t option_base = rounded_quotient<divisor * pow10(4)>(option_count * weight_base);
        // option_base x count: within the reciprocal's exact range (bounds)
        weighted_base = capped(per_option_count(option_base * count));
      }
    }
    // the adjusted share fits when the result, which holds it, does
    std::uint64_t result = fits(adjusted_share(weighted_base) + fixed_share(weighted_base) + addon_);
    // The count scaling is exact and rounded once: result x count < 2 x 10^13.
    if constexpr (V == Variant::B) result = fits(rounded_quotient<divisor>(result * count));
    entry_amount_[i - 1] = result;
    total += result;
  }
  // a variant that valued no entry leaves the flag as it was, and variant A
  // leaves the starting one
  constexpr unsigned char flag = rules::rule_of(V).flag;
  if constexpr (flag != rules::STARTING_FLAG)
    if (!blank(code_entry(1, ce::entry_code), ce::entry_code.width)) variant_flag_ = flag;
  variant_total_ = fits(total);
}

void FastCall::compute_excess() {
  const std::uint64_t second_base =
      static_cast<std::uint64_t>(raw(first_rate_set_ ? constants::SECOND_BASE_AMOUNT_1 : constants::SECOND_BASE_AMOUNT_2));
  const std::uint64_t threshold = fits(adjusted_share(second_base) + fixed_share(second_base) + variant_total_);
  const std::uint64_t lines = fits(value_lines());
  if (lines > threshold) {
    excess_amount_ = round_off<2>((lines - threshold) * static_cast<std::uint64_t>(raw(constants::EXCESS_RATE)));
    check_excess_limit();
    total_amount_ = fits(excess_amount_ + variant_total_);
    return set_return_code(rules::excess_code(variant_flag_));
  }
  total_amount_ = variant_total_;
  set_return_code(rules::plain_code(variant_flag_));
}

// An excess beyond the headroom is cancelled as a whole. At a margin of
// exactly zero the general path cancels only for a used amount that sorts
// below all zeros byte by byte, which digits never do.
//
// On a request already out of range these signed values still cannot
// overflow: a 10-byte field read as a number, whatever its bytes, is below
// 2^32 + 2278 x 10^8 in magnitude as a signed value (its last eight give
// below 2^32, its first two, each byte less "0" in -48..207, at most 2277 x
// 10^8), and so below 2^64 / 10 + 1 once rounded to 1 decimal; the excess
// is below 2^64 / 100 + 1. Every difference is below 2.1 x 10^18 < 2^63.
void FastCall::check_excess_limit() {
  const unsigned char* limit = field(cr::limit_amount);
  const unsigned char* used = field(cr::limit_used_amount);
  if (std::memcmp(limit, "0000000000", 10) == 0 || std::memcmp(used, "0000000000", 10) == 0) return;
  const auto limit_rounded = static_cast<std::int64_t>(fits(round_off<1>(number(limit, cr::limit_amount.width))));
  const std::int64_t headroom =
      fits_signed(limit_rounded - static_cast<std::int64_t>(number(used, cr::limit_used_amount.width)));
  const std::int64_t margin = fits_signed(headroom - static_cast<std::int64_t>(excess_amount_));
  if (margin < 0) {
    excess_amount_ = 0;
    variant_flag_ = rules::CANCELLED_FLAG;
  }
}

// Which refusal the tests prove (the argument is at the top of this file).
const char* FastCall::refusal() const {
  if (!in_range_) return nullptr;
  if (all_numeric() == all_fit()) return nullptr;  // faults of both kinds: the order decides
  return all_fit() ? "90" : "91";
}

// A sum of line counts in its 5-digit field: six counts of three digits add
// up to at most 5994, so its first digit is 0 and the rest one group of four.
inline void write_line_count_sum(unsigned char* p, std::uint64_t sum) {
  static_assert(cr::line_count_1_3.width == 5 && cr::line_count_total.width == 5 && le::line_count.width == 3 &&
                    cr::line_table.count == 6,
                "six counts below 1000 add up to less than 10^4");
  p[0] = '0';
  decimal::write_four_digits(p + 1, static_cast<std::uint32_t>(sum));
}

// Two amounts of 9 digits: most are zero (the entries and lines a request
// does not use), and those are stored as the constant they are.
inline void write_amounts(unsigned char* pa, std::uint64_t a, unsigned char* pb, std::uint64_t b) {
  if ((a | b) == 0) {
    std::memcpy(pa, "000000000", 9);
    std::memcpy(pb, "000000000", 9);
  } else {
    decimal::write_zoned_pair(pa, a, pb, b);
  }
}

void FastCall::write(unsigned char* calc) const {
  using decimal::write_zoned;
  std::memcpy(calc + cr::return_code.offset, return_code_, 2);
  write_line_count_sum(calc + cr::line_count_1_3.offset, line_count_1_3_);
  write_line_count_sum(calc + cr::line_count_total.offset, line_count_total_);
  write_amounts(calc + cr::excess_amount.offset, excess_amount_, calc + cr::total_amount.offset, total_amount_);
  for (int i = 1; i <= 6; ++i)
    write_amounts(calc + cr::code_table.entry_offset(i) + ce::entry_amount.offset, entry_amount_[i - 1],
                  calc + cr::line_table.entry_offset(i) + le::line_amount.offset, line_amount_[i - 1]);
  if (low_count_) write_zoned(calc + cr::flat_amount.offset, cr::flat_amount.width, flat_amount_);
  if (line_counts_.not_numeric != 0) [[unlikely]]
    for (int i = 1; i <= 6; ++i)
      if (line_counts_.not_numeric & (1u << (i - 1)))
        std::memcpy(calc + cr::line_table.entry_offset(i) + le::line_count.offset, "000", le::line_count.width);
}

}  // namespace

bool calculate_fast(unsigned char* calc, const unsigned char* adjustment) {
  FastCall call(calc, adjustment);
  if (call.run()) [[likely]] {
    call.write(calc);
    return true;
  }
  const char* code = call.refusal();
  if (code == nullptr) return false;
  write_refusal(calc, code);
  return true;
}

}  // namespace vornax21::driver
