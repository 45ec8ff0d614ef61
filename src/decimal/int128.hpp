// A signed 128-bit integer made of two 64-bit words, the same on every
// target: 32-bit x86 has no native 128-bit type, and no compiler's extension
// is assumed.
//
// The exact intermediates of the calculation need it rarely: a factor times
// a share times a 9-digit amount can reach about 10^20, beyond a signed
// 64-bit integer, and then only for requests whose result cannot fit its
// field. So every operation first tries plain 64-bit arithmetic and uses the
// two words only when a value does not fit one.
//
// Semantics are those of the built-in integers: two's complement, division
// truncates toward zero, the remainder has the sign of the dividend. Values
// stay far below 2^127 (the widest in use is about 10^31), so nothing wraps.
#pragma once

#include <bit>
#include <compare>
#include <concepts>
#include <cstdint>
#include <type_traits>

namespace vornax21::decimal {

#define VORNAX21_INT128_INLINE constexpr inline __attribute__((always_inline))

class Int128 {
 public:
  constexpr Int128() = default;
  template <std::integral T>
  constexpr Int128(T v)  // NOLINT: converts like a built-in integer
      : lo_(static_cast<std::uint64_t>(v)), hi_(std::is_signed_v<T> && v < 0 ? ~std::uint64_t{0} : 0) {}

  // The low bits, as a built-in conversion gives them; exact for values that fit T.
  template <std::integral T>
  constexpr explicit operator T() const {
    return static_cast<T>(lo_);
  }

  // The value fits a signed 64-bit integer: the high word only repeats the sign.
  constexpr bool fits_int64() const { return hi_ == (static_cast<std::int64_t>(lo_) < 0 ? ~std::uint64_t{0} : 0); }
  constexpr bool negative() const { return static_cast<std::int64_t>(hi_) < 0; }

  friend VORNAX21_INT128_INLINE bool operator==(Int128 a, Int128 b) = default;
  friend VORNAX21_INT128_INLINE std::strong_ordering operator<=>(Int128 a, Int128 b) {
    if (a.hi_ != b.hi_) return static_cast<std::int64_t>(a.hi_) <=> static_cast<std::int64_t>(b.hi_);
    return a.lo_ <=> b.lo_;
  }

  friend VORNAX21_INT128_INLINE Int128 operator+(Int128 a, Int128 b) {
    const std::uint64_t lo = a.lo_ + b.lo_;
    return from_words(a.hi_ + b.hi_ + (lo < a.lo_ ? 1 : 0), lo);
  }
  friend VORNAX21_INT128_INLINE Int128 operator-(Int128 a) { return Int128{} - a; }
  friend VORNAX21_INT128_INLINE Int128 operator-(Int128 a, Int128 b) {
    return from_words(a.hi_ - b.hi_ - (a.lo_ < b.lo_ ? 1 : 0), a.lo_ - b.lo_);
  }
  friend VORNAX21_INT128_INLINE Int128 operator*(Int128 a, Int128 b) {
    if (a.fits_int64() && b.fits_int64()) {
      std::int64_t p;
      if (!__builtin_mul_overflow(static_cast<std::int64_t>(a.lo_), static_cast<std::int64_t>(b.lo_), &p)) return p;
    }
    // (a.hi 2^64 + a.lo)(b.hi 2^64 + b.lo) modulo 2^128, which is exact for
    // two's complement values whose product stays below 2^127.
    Int128 p = full_product(a.lo_, b.lo_);
    p.hi_ += a.hi_ * b.lo_ + a.lo_ * b.hi_;
    return p;
  }
  friend VORNAX21_INT128_INLINE Int128 operator/(Int128 a, Int128 b);
  friend VORNAX21_INT128_INLINE Int128 operator%(Int128 a, Int128 b);

  constexpr Int128& operator+=(Int128 b) { return *this = *this + b; }
  constexpr Int128& operator-=(Int128 b) { return *this = *this - b; }
  constexpr Int128& operator*=(Int128 b) { return *this = *this * b; }
  constexpr Int128& operator/=(Int128 b) { return *this = *this / b; }

  struct Division;
  // Quotient toward zero and remainder with the dividend's sign; b is not zero.
  static constexpr inline Division divide(Int128 a, Int128 b);

 private:
  static constexpr Int128 from_words(std::uint64_t hi, std::uint64_t lo) {
    Int128 v;
    v.hi_ = hi;
    v.lo_ = lo;
    return v;
  }
  // The full 128-bit product of two 64-bit words, from their 32-bit halves.
  static constexpr Int128 full_product(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t low = a0 * b0, mid1 = a1 * b0, mid2 = a0 * b1, high = a1 * b1;
    const std::uint64_t carry = ((low >> 32) + (mid1 & 0xFFFFFFFFu) + (mid2 & 0xFFFFFFFFu)) >> 32;
    return from_words(high + (mid1 >> 32) + (mid2 >> 32) + carry, a * b);
  }
  static constexpr Int128 magnitude(Int128 v) { return v.negative() ? -v : v; }
  // Unsigned long division of two magnitudes, one bit at a time; reached only
  // by values beyond 64 bits.
  [[gnu::noinline]] static constexpr void divide_magnitudes(Int128 n, Int128 d, Int128& q, Int128& r) {
    q = Int128{};
    r = Int128{};
    const int top = n.hi_ != 0 ? 127 - std::countl_zero(n.hi_) : 63 - std::countl_zero(n.lo_);
    for (int bit = top; bit >= 0; --bit) {
      r = from_words((r.hi_ << 1) | (r.lo_ >> 63), (r.lo_ << 1) | (bit >= 64 ? (n.hi_ >> (bit - 64)) & 1 : (n.lo_ >> bit) & 1));
      if (!less_unsigned(r, d)) {
        r = r - d;
        if (bit >= 64) q.hi_ |= std::uint64_t{1} << (bit - 64);
        else q.lo_ |= std::uint64_t{1} << bit;
      }
    }
  }
  static constexpr bool less_unsigned(Int128 a, Int128 b) { return a.hi_ != b.hi_ ? a.hi_ < b.hi_ : a.lo_ < b.lo_; }

  std::uint64_t lo_ = 0;
  std::uint64_t hi_ = 0;
};

struct Int128::Division {
  Int128 quotient;
  Int128 remainder;
};

VORNAX21_INT128_INLINE Int128::Division Int128::divide(Int128 a, Int128 b) {
  if (a.fits_int64() && b.fits_int64()) {
    const auto x = static_cast<std::int64_t>(a.lo_), y = static_cast<std::int64_t>(b.lo_);
    // INT64_MIN / -1 is the one 64-bit quotient that does not fit.
    if (!(y == -1 && x == INT64_MIN)) return {x / y, x % y};
  }
  Int128 q, r;
  if (a == Int128{}) return {q, r};
  divide_magnitudes(magnitude(a), magnitude(b), q, r);
  return {a.negative() != b.negative() ? -q : q, a.negative() ? -r : r};
}

VORNAX21_INT128_INLINE Int128 operator/(Int128 a, Int128 b) { return Int128::divide(a, b).quotient; }
VORNAX21_INT128_INLINE Int128 operator%(Int128 a, Int128 b) { return Int128::divide(a, b).remainder; }

#undef VORNAX21_INT128_INLINE

}  // namespace vornax21::decimal
