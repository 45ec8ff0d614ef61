// Zoned decimal fields and exact fixed-point arithmetic.
//
// A numeric field is a run of ASCII digits whose value is the integer they
// spell over 10^scale. Formulas are evaluated exactly on those integers and
// rounded once, half away from zero, when the result is stored.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "decimal/int128.hpp"

namespace vornax21::decimal {

// 128 bits hold every exact intermediate of the system: the widest is a
// 9-digit amount times a 6-digit factor times a 5-decimal share (about 10^20).
using wide = Int128;

inline constexpr int kMaxScale = 30;

struct PowersOfTen {
  wide p[kMaxScale + 1];
  constexpr PowersOfTen() : p() {
    p[0] = 1;
    for (int i = 1; i <= kMaxScale; ++i) p[i] = p[i - 1] * 10;
  }
};
inline constexpr PowersOfTen kPowersOfTen;

// 10^k for the scales in use, 0 <= k <= 30.
constexpr wide pow10(int k) { return kPowersOfTen.p[k < 0 ? 0 : k > kMaxScale ? kMaxScale : k]; }

constexpr bool fits_int64(wide v) { return v.fits_int64(); }

// An exact value: raw / 10^scale.
struct Exact {
  wide raw = 0;
  int scale = 0;
};

// A value with the name it goes by in a formula: a field, a constant or an
// intermediate. `entry` is the table entry (1..6) of a table field, else 0.
struct Named {
  std::string_view name;
  Exact value;
  int entry = 0;
};

constexpr wide at_scale_exact(Exact v, int scale) { return v.raw * pow10(scale - v.scale); }

constexpr Exact operator*(Exact a, Exact b) { return {a.raw * b.raw, a.scale + b.scale}; }

// Sums and differences bring both operands to the finer scale first, which is exact.
constexpr Exact operator+(Exact a, Exact b) {
  const int s = a.scale > b.scale ? a.scale : b.scale;
  return {at_scale_exact(a, s) + at_scale_exact(b, s), s};
}
constexpr Exact operator-(Exact a, Exact b) {
  const int s = a.scale > b.scale ? a.scale : b.scale;
  return {at_scale_exact(a, s) - at_scale_exact(b, s), s};
}

constexpr int compare(Exact a, Exact b) {
  const wide d = (a - b).raw;
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// x / 10^k, rounded half away from zero; a value exactly on the half moves
// away from zero, so -2.45 becomes -2.5 at one decimal.
constexpr wide round_half_away(wide x, int k) {
  if (k <= 0) return x * pow10(-k);
  const wide half = 5 * pow10(k - 1);
  const wide shifted = x >= 0 ? x + half : x - half;
  // Division truncates toward zero. Nearly every value fits 64 bits, where
  // the division is a machine instruction rather than a library call.
  if (k <= 18 && fits_int64(shifted))
    return static_cast<std::int64_t>(shifted) / static_cast<std::int64_t>(pow10(k));
  return shifted / pow10(k);
}

// The raw digits of v at `scale` decimals, rounded half away from zero when
// decimals are dropped.
constexpr wide to_scale(Exact v, int scale) {
  return scale >= v.scale ? at_scale_exact(v, scale) : round_half_away(v.raw, v.scale - scale);
}

// numerator / divisor at `scale` decimals, the exact quotient rounded once,
// half away from zero. The divisor is not zero.
constexpr wide rounded_quotient(Exact numerator, Exact divisor, int scale) {
  // value = (n / 10^ns) / (d / 10^ds); raw result = value * 10^scale
  wide n = numerator.raw;
  wide d = divisor.raw;
  const int shift = scale - numerator.scale + divisor.scale;
  if (shift >= 0) n *= pow10(shift);
  else d *= pow10(-shift);
  if (d < 0) { n = -n; d = -d; }
  wide q, r;
  if (fits_int64(n) && fits_int64(d)) {
    q = static_cast<std::int64_t>(n) / static_cast<std::int64_t>(d);
    r = static_cast<std::int64_t>(n) % static_cast<std::int64_t>(d);
  } else {
    q = n / d;
    r = n % d;
  }
  const wide twice = r < 0 ? -2 * r : 2 * r;
  if (twice >= d) q += n < 0 ? -1 : 1;
  return q;
}

constexpr wide magnitude(wide v) { return v < 0 ? -v : v; }

// True when raw fits a field of `digits` digits (sign aside).
constexpr bool fits(wide raw, int digits) { return raw < pow10(digits) && raw > -pow10(digits); }

// The low-order `digits` digits of raw, sign kept.
constexpr wide low_order(wide raw, int digits) { return raw % pow10(digits); }

// The numeric test: every byte is "0".."9".
constexpr bool is_numeric(const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

// The integer that a run of digits spells; only for bytes that pass the numeric test.
constexpr std::int64_t digits_value(const unsigned char* p, std::size_t n) {
  std::int64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

// Writes the magnitude of raw as n digits, zero-filled on the left; raw fits.
constexpr void store_magnitude(unsigned char* p, std::size_t n, wide raw) {
  std::uint64_t m = static_cast<std::uint64_t>(magnitude(raw));  // a field has at most 10 digits
  for (std::size_t i = n; i-- > 0;) {
    p[i] = static_cast<unsigned char>('0' + m % 10);
    m /= 10;
  }
}

// ---- reading and writing a record field eight bytes at a time
//
// A record field of n digits (1..10) is read and written as the 8-byte word
// that ends at its last byte, and its first one or two digits on their own
// when it has more than eight; the bytes of the word that lie before the
// field count as "0" when read and are written back as they were. So the 8
// bytes that end at the field's last byte must lie inside its record, as they
// do for every numeric field of the three records.

struct ZonedDigits {
  bool numeric;        // every byte is "0".."9"
  std::int64_t value;  // the integer the digits spell, when numeric
};

inline constexpr std::uint64_t kZeros = 0x3030303030303030u;  // "00000000"

// The 8 bytes at p, the first byte in the lowest 8 bits.
inline std::uint64_t load_word(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

inline void store_word(unsigned char* p, std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  std::memcpy(p, &w, sizeof w);
}

// The bits of the last `keep` bytes of a word.
constexpr std::uint64_t last_bytes(std::size_t keep) {
  return keep >= 8 ? ~std::uint64_t{0} : keep == 0 ? 0 : ~std::uint64_t{0} << (8 * (8 - keep));
}

// The last `keep` bytes of `word`, the others taken from `fill`.
constexpr std::uint64_t keep_last(std::uint64_t word, std::size_t keep, std::uint64_t fill = kZeros) {
  const std::uint64_t kept = last_bytes(keep);
  return (word & kept) | (fill & ~kept);
}

// All 8 bytes lie in "0".."9": the high nibble is 3, and adding 6 does not
// carry out of the low nibble.
constexpr bool eight_digits(std::uint64_t word) {
  constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0u, six = 0x0606060606060606u;
  return (word & high) == kZeros && ((word + six) & high) == kZeros;
}

// The value of 8 digits, the first the most significant: pairs, then
// quadruples, then the whole, each step one multiplication.
constexpr std::uint64_t eight_digits_value(std::uint64_t word) {
  word -= kZeros;
  word = word * 10 + (word >> 8);
  return (((word & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
          (((word >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
         32;
}

// The 8 digits of v < 10^8, the first the most significant: halves, then
// pairs, then single digits, each split by a multiplication with a
// reciprocal that is exact over its range.
constexpr std::uint64_t eight_digits_of(std::uint64_t v) {
  std::uint64_t w = (v / 10000) | ((v % 10000) << 32);            // two 4-digit lanes
  const std::uint64_t hundreds = ((w * 5243) >> 19) & 0x0000007F0000007Fu;  // x / 100 for x < 10^4
  w = hundreds | ((w - hundreds * 100) << 16);                    // four 2-digit lanes
  const std::uint64_t tens = ((w * 103) >> 10) & 0x000F000F000F000Fu;       // y / 10 for y < 100
  w = tens | ((w - tens * 10) << 8);                              // eight digits
  return w + kZeros;
}

// Writes v (below 10^n) as the n digits of a record field at p.
[[gnu::always_inline]] inline void write_zoned(unsigned char* p, std::size_t n, std::uint64_t v) {
  if (n <= 4) return store_magnitude(p, n, static_cast<wide>(v));  // short counts byte by byte
  store_word(p + n - 8, keep_last(eight_digits_of(v % 100000000u), n, load_word(p + n - 8)));
  // the one or two digits before the last eight
  std::uint64_t high = v / 100000000u;
  for (std::size_t i = n - 8; n > 8 && i-- > 0; high /= 10) p[i] = static_cast<unsigned char>('0' + high % 10);
}

// The numeric test and the value of a record field of n digits (1..10) at p.
// Counts of up to four digits are cheaper byte by byte.
[[gnu::always_inline]] inline ZonedDigits read_zoned(const unsigned char* p, std::size_t n) {
  if (n <= 4) return {is_numeric(p, n), digits_value(p, n)};
  const std::uint64_t low = keep_last(load_word(p + n - 8), n);
  bool numeric = eight_digits(low);
  // the one or two digits before the last eight; unsigned, so that the
  // value of a field that is not numeric wraps instead of overflowing
  std::uint64_t high = 0;
  for (std::size_t i = 0; n > 8 && i < n - 8; ++i) {
    numeric = numeric && p[i] >= '0' && p[i] <= '9';
    high = high * 10 + static_cast<std::uint64_t>(p[i] - '0');
  }
  return {numeric, static_cast<std::int64_t>(eight_digits_value(low) + high * 100000000u)};
}

// The same for a field of n digits (1..8) that need not have 8 - n readable
// bytes before it: exactly its own n bytes are read, then tested and valued
// as one word. The AdjustmentBlock's factor is read this way, since a host
// may place the block so that nothing but bytes 13..18 is readable.
[[gnu::always_inline]] inline ZonedDigits read_zoned_exact(const unsigned char* p, std::size_t n) {
  unsigned char word[8];
  std::memset(word, '0', sizeof word);
  std::memcpy(word + sizeof word - n, p, n);
  const std::uint64_t w = load_word(word);
  return {eight_digits(w), static_cast<std::int64_t>(eight_digits_value(w))};
}

// "-12.345" for {-12345, 3}; "7" for {7, 0}.
std::string to_string(Exact v);

}  // namespace vornax21::decimal
