// Division as a multiplication by the divisor's reciprocal: by a constant,
// and by a value known only at run time, made once and then used for many
// quotients. Unsigned 64-bit
// operands; the one wider step, the high half of a 64 x 64-bit product, is a
// single instruction where the compiler has a 128-bit type and four 32-bit
// products otherwise (32-bit x86).
#pragma once

#include <cstdint>

namespace vornax21::decimal {

namespace detail {

// The high 64 bits of a x b from the four products of the 32-bit halves:
// the middle sum is at most (2^32 - 1)^2 + 2 x (2^32 - 1) = 2^64 - 1, so it
// cannot wrap.
constexpr std::uint64_t high_product_of_halves(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32, b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
  const std::uint64_t lo_lo = a_lo * b_lo, hi_lo = a_hi * b_lo;
  const std::uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + a_lo * b_hi;
  return a_hi * b_hi + (hi_lo >> 32) + (middle >> 32);
}

}  // namespace detail

// The high 64 bits of a x b. WebAssembly has 64-bit arithmetic but no
// 64 x 64 -> 128-bit product: there an unsigned __int128 product is a call
// into the compiler's run-time library, and the product of 32-bit halves (as
// on 32-bit x86) is a third faster per call.
constexpr std::uint64_t high_product(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__) && !defined(__wasm__)
  __extension__ using Wide = unsigned __int128;
  return static_cast<std::uint64_t>((static_cast<Wide>(a) * b) >> 64);
#else
  return detail::high_product_of_halves(a, b);
#endif
}

// floor(x / D) for every x below 2^64 and an even constant D, as a shift and
// a multiplication, whatever the compiler thinks of the block it lies in (GCC
// divides with the divide instruction in code it estimates to run rarely,
// and the later lines and entries of a table are such code for it). With D
// = 2^t x o, o odd, t >= 1, and s = floor(log2 o): x' = x >> t < 2^(64 - t),
// floor(x / D) = floor(x' / o), and m = ceil(2^(64 + s) / o) < 2^64 with
// e = m x o - 2^(64 + s), 0 <= e < o < 2^(s + 1). Then x' x m / 2^(64 + s)
// exceeds x' / o by x' x e / (o x 2^(64 + s)) < 2^(65 + s - t) / (o x 2^(64 +
// s)) <= 1 / o, and the fraction of x' / o is at most 1 - 1 / o, so the whole
// parts agree.
template <std::uint64_t D>
class ConstantDivisor {
  static_assert(D % 2 == 0, "the bound needs one factor 2 to shift out");
  static constexpr int twos() {
    int t = 0;
    for (std::uint64_t d = D; d % 2 == 0; d /= 2) ++t;
    return t;
  }
  static constexpr int t_ = twos();
  static constexpr std::uint64_t odd_ = D >> t_;
  static_assert(odd_ > 1 && odd_ < (std::uint64_t{1} << 63), "a power of two is a shift; the long division needs o < 2^63");
  static constexpr int s_ = [] {
    int s = 0;
    while ((odd_ >> (s + 1)) != 0) ++s;
    return s;
  }();
  // ceil(2^s x 2^64 / o) by long division, one bit at a time (2^s < o)
  static constexpr std::uint64_t m_ = [] {
    std::uint64_t rem = std::uint64_t{1} << s_, q = 0;
    for (int bit = 0; bit < 64; ++bit) {
      rem <<= 1;
      q <<= 1;
      if (rem >= odd_) {
        rem -= odd_;
        q |= 1;
      }
    }
    return q + (rem != 0);
  }();

 public:
  static constexpr std::uint64_t quotient(std::uint64_t x) { return high_product(x >> t_, m_) >> s_; }
};

namespace detail {

// m = ceil(2^64 / 2d) for every d of 1..N, made at compile time: ~0 / 2d is
// floor(2^64 / 2d) when 2d does not divide 2^64 and one less when it does;
// either way one more is the ceiling.
template <std::uint64_t N>
struct RoundingMultipliers {
  std::uint64_t m[N + 1] = {};
  constexpr RoundingMultipliers() {
    for (std::uint64_t d = 1; d <= N; ++d) m[d] = ~std::uint64_t{0} / (2 * d) + 1;
  }
};

}  // namespace detail

// n / d rounded half up, (2n + d) / 2d, for one d of 1..999 and any n below
// 10^12, as a multiplication by m = ceil(2^64 / 2d). With e = m x 2d - 2^64,
// 0 <= e < 2d, (2n + d) x m / 2^64 exceeds the exact quotient (2n + d) / 2d
// by (2n + d) x e / (2d x 2^64), which is below 1 / 2d while (2n + d) x 2d <
// 2^64; the exact quotient's fraction is at most 1 - 1 / 2d, so the whole
// part is the same. Within the bounds (2n + d) x 2d < 4.1 x 10^15 < 2^64.
class RoundedQuotientBy {
 public:
  static constexpr std::uint64_t kMaxDivisor = 999;
  static constexpr std::uint64_t kDividendBound = 1000000000000;  // n < 10^12

  // d is one of 1..kMaxDivisor: its multiplier is looked up, not divided
  // out, since a 64-bit division costs more than the quotients it serves.
  constexpr explicit RoundedQuotientBy(std::uint64_t d) : d_(d), m_(kMultipliers.m[d]) {}
  constexpr std::uint64_t operator()(std::uint64_t n) const { return high_product(2 * n + d_, m_); }

 private:
  static constexpr detail::RoundingMultipliers<kMaxDivisor> kMultipliers{};

  std::uint64_t d_, m_;
};

}  // namespace vornax21::decimal
