// Exact fixed-point arithmetic on the raw digits of decimal fields.
//
// A value is an integer over 10^scale. Formulas are evaluated exactly on
// those integers and rounded once, half away from zero, when the result is
// stored. Reading and writing the digits of a field is decimal/zoned.hpp,
// which comes with this header.
#pragma once

#include <cstdint>
#include <string>

#include "decimal/int128.hpp"
#include "decimal/zoned.hpp"

namespace vornax21::decimal {

// 128 bits hold every exact intermediate of the system: the widest is a
// 9-digit amount times a 6-digit factor times a 5-decimal share (about 10^20).
using wide = Int128;

inline constexpr int kMaxScale = 30;

// The operations below are small and mostly called with constant scales;
// inlined, the scales fold away and the common case is 64-bit arithmetic.
// (Undefined at the end of this header.)
#define VORNAX21_DECIMAL constexpr inline __attribute__((always_inline))

struct PowersOfTen {
  wide p[kMaxScale + 1];
  constexpr PowersOfTen() : p() {
    p[0] = 1;
    for (int i = 1; i <= kMaxScale; ++i) p[i] = p[i - 1] * 10;
  }
};
inline constexpr PowersOfTen kPowersOfTen;

// 10^k for the scales in use, 0 <= k <= 30.
VORNAX21_DECIMAL wide pow10(int k) { return kPowersOfTen.p[k < 0 ? 0 : k > kMaxScale ? kMaxScale : k]; }

VORNAX21_DECIMAL bool fits_int64(wide v) { return v.fits_int64(); }

// An exact value: raw / 10^scale.
struct Exact {
  wide raw = 0;
  int scale = 0;
};

VORNAX21_DECIMAL wide at_scale_exact(Exact v, int scale) { return scale == v.scale ? v.raw : v.raw * pow10(scale - v.scale); }

VORNAX21_DECIMAL Exact operator*(Exact a, Exact b) { return {a.raw * b.raw, a.scale + b.scale}; }

// Sums and differences bring both operands to the finer scale first, which is exact.
VORNAX21_DECIMAL Exact operator+(Exact a, Exact b) {
  const int s = a.scale > b.scale ? a.scale : b.scale;
  return {at_scale_exact(a, s) + at_scale_exact(b, s), s};
}
VORNAX21_DECIMAL Exact operator-(Exact a, Exact b) {
  const int s = a.scale > b.scale ? a.scale : b.scale;
  return {at_scale_exact(a, s) - at_scale_exact(b, s), s};
}

VORNAX21_DECIMAL int compare(Exact a, Exact b) {
  const wide d = (a - b).raw;
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// x / 10^k, rounded half away from zero; a value exactly on the half moves
// away from zero, so -2.45 becomes -2.5 at one decimal.
VORNAX21_DECIMAL wide round_half_away(wide x, int k) {
  if (k <= 0) return x * pow10(-k);
  const wide half = 5 * pow10(k - 1);
  const wide shifted = x >= 0 ? x + half : x - half;
  // Division truncates toward zero. Nearly every value fits 64 bits, where
  // the division is a machine instruction rather than the long division.
  if (k <= 18 && fits_int64(shifted))
    return static_cast<std::int64_t>(shifted) / static_cast<std::int64_t>(pow10(k));
  return shifted / pow10(k);
}

// The raw digits of v at `scale` decimals, rounded half away from zero when
// decimals are dropped.
VORNAX21_DECIMAL wide to_scale(Exact v, int scale) {
  return scale >= v.scale ? at_scale_exact(v, scale) : round_half_away(v.raw, v.scale - scale);
}

// v has no digit beyond `scale` decimals, so to_scale changes nothing.
VORNAX21_DECIMAL bool exact_at(Exact v, int scale) { return scale >= v.scale || v.raw % pow10(v.scale - scale) == 0; }

// numerator / divisor at `scale` decimals, the exact quotient rounded once,
// half away from zero; `exact` when nothing had to be rounded. The divisor
// is not zero.
struct Quotient {
  wide raw;
  bool exact;
};
VORNAX21_DECIMAL Quotient divide_rounded(Exact numerator, Exact divisor, int scale) {
  // value = (n / 10^ns) / (d / 10^ds); raw result = value * 10^scale
  wide n = numerator.raw;
  wide d = divisor.raw;
  const int shift = scale - numerator.scale + divisor.scale;
  if (shift >= 0) n *= pow10(shift);
  else d *= pow10(-shift);
  if (d < 0) {
    n = -n;
    d = -d;
  }
  const Int128::Division qr = Int128::divide(n, d);
  wide q = qr.quotient;
  const wide twice = qr.remainder < 0 ? -2 * qr.remainder : 2 * qr.remainder;
  if (twice >= d) q += n < 0 ? -1 : 1;
  return {q, qr.remainder == 0};
}
// The same, the rounded quotient alone.
VORNAX21_DECIMAL wide rounded_quotient(Exact numerator, Exact divisor, int scale) {
  return divide_rounded(numerator, divisor, scale).raw;
}

VORNAX21_DECIMAL wide magnitude(wide v) { return v < 0 ? -v : v; }

// True when raw fits a field of `digits` digits (sign aside).
VORNAX21_DECIMAL bool fits(wide raw, int digits) { return raw < pow10(digits) && raw > -pow10(digits); }

// The low-order `digits` digits of raw, sign kept.
VORNAX21_DECIMAL wide low_order(wide raw, int digits) { return raw % pow10(digits); }

// "-12.345" for {-12345, 3}; "7" for {7, 0}.
std::string to_string(Exact v);

#undef VORNAX21_DECIMAL

}  // namespace vornax21::decimal
