// Zoned decimal fields: a run of n ASCII digits "0".."9", most significant
// first, whose value is the integer they spell. The numeric test, the value
// and the digits of such a field, for everything that reads or writes one:
// the calculation's two paths, the command line, the tests and the
// benchmarks.
//
// Each operation has a plain form, one byte at a time, and a word-wise form
// for record fields, which tests and converts eight digits at once with
// integer arithmetic on a 64-bit word loaded with memcpy (no alignment is
// assumed, and nothing here needs an instruction set of its own).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decimal/reciprocal.hpp"

namespace vornax21::decimal {

// ---- one byte at a time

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

// Writes v (below 10^n) as n digits, zero-filled on the left.
constexpr void write_digits(unsigned char* p, std::size_t n, std::uint64_t v) {
  for (std::size_t i = n; i-- > 0; v /= 10) p[i] = static_cast<unsigned char>('0' + v % 10);
}

// ---- eight bytes at a time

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

// The bits of the last `keep` bytes of a word.
constexpr std::uint64_t last_bytes(std::size_t keep) {
  return keep >= 8 ? ~std::uint64_t{0} : keep == 0 ? 0 : ~std::uint64_t{0} << (8 * (8 - keep));
}

// The last `keep` bytes of `word`, the others "0".
constexpr std::uint64_t keep_last(std::uint64_t word, std::size_t keep) {
  const std::uint64_t kept = last_bytes(keep);
  return (word & kept) | (kZeros & ~kept);
}

// Where the bytes of `word` are not digits: adding 0x46 sets the top bit of
// a byte from 0x3A to 0xB9, subtracting 0x30 that of a byte below 0x30 or from
// 0xB0 up, so a byte that is not a digit sets a top bit (kDigitFaultBits) in
// one of the two; the other bits mean nothing. A carry or a borrow crosses
// into the next byte only from a byte that is not a digit, and the lowest
// such byte sees none, so the test is exact. Such words of several fields can
// be OR-ed together and tested once; so can the same form of one byte on its
// own, whose bit 7 is set exactly when it is not a digit (a byte below "0"
// wraps and sets every high bit).
inline constexpr std::uint64_t kDigitFaultBits = 0x8080808080808080u;
constexpr std::uint64_t digit_faults(std::uint64_t word) { return (word + 0x4646464646464646u) | (word - kZeros); }
constexpr std::uint64_t digit_faults(unsigned char byte) {
  return (std::uint64_t{byte} + 0x46u) | (std::uint64_t{byte} - 0x30u);
}

// All 8 bytes lie in "0".."9".
constexpr bool eight_digits(std::uint64_t word) { return (digit_faults(word) & kDigitFaultBits) == 0; }

// The value of 8 digits, the first the most significant: pairs, then
// quadruples, then the whole, each step one multiplication.
constexpr std::uint64_t eight_digits_value(std::uint64_t word) {
  word -= kZeros;
  word = word * 10 + (word >> 8);
  return (((word & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
          (((word >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
         32;
}

// A count of up to four digits, as the 4-byte word that ends at its last
// byte (those 4 bytes must lie inside the record, as the 8 of a longer field
// must): the same tests on a narrower word, and the value from two pairs.
[[gnu::always_inline]] inline ZonedDigits read_zoned_short(const unsigned char* p, std::size_t n) {
  std::uint32_t w;
  std::memcpy(&w, p + n - 4, 4);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  const std::uint32_t kept = static_cast<std::uint32_t>(last_bytes(n) >> 32);  // the last n of 4 bytes
  w = (w & kept) | (static_cast<std::uint32_t>(kZeros) & ~kept);
  const bool numeric = (((w + 0x46464646u) | (w - 0x30303030u)) & 0x80808080u) == 0;
  std::uint32_t d = w - 0x30303030u;
  d = d * 10 + (d >> 8);  // bytes 0 and 2: the two pairs
  return {numeric, static_cast<std::int64_t>((d & 0xFF) * 100 + ((d >> 16) & 0xFF))};
}

// Two counts of up to three digits at p and q, each as the 4-byte word that
// ends at its last byte, tested and valued together in the two halves of one
// 64-bit word. For the test the byte before each count reads 0x70: it passes,
// and a carry or borrow from the count below it stops there, so the halves
// cannot touch each other; the values are taken from the low nibbles, which
// borrow nothing.
[[gnu::always_inline]] inline void read_zoned_short_pair(const unsigned char* p, const unsigned char* q, std::size_t n,
                                                         ZonedDigits& a, ZonedDigits& b) {
  std::uint32_t x, y;
  std::memcpy(&x, p + n - 4, 4);
  std::memcpy(&y, q + n - 4, 4);
  if constexpr (std::endian::native == std::endian::big) {
    x = __builtin_bswap32(x);
    y = __builtin_bswap32(y);
  }
  const std::uint64_t w = x | static_cast<std::uint64_t>(y) << 32;
  const std::uint64_t kept = (last_bytes(n) >> 32) * 0x0000000100000001u;  // the last n bytes of each half
  const std::uint64_t test = (w & kept) | (0x7070707070707070u & ~kept);
  const std::uint64_t bad = ((test + 0x4646464646464646u) | (test - kZeros)) & 0x8080808080808080u & kept;
  const std::uint64_t v = w & kept & 0x0F0F0F0F0F0F0F0Fu;
  const std::uint64_t pairs = v * 10 + (v >> 8);  // in bytes 0, 2 of each half
  const std::uint64_t values = (pairs & 0x000000FF000000FFu) * 100 + ((pairs >> 16) & 0x000000FF000000FFu);
  a = {static_cast<std::uint32_t>(bad) == 0, static_cast<std::int64_t>(values & 0xFFFFFFFFu)};
  b = {(bad >> 32) == 0, static_cast<std::int64_t>(values >> 32)};
}

// The six counts of a table, one of up to three digits in each entry (the
// first at `first`, the others `stride` bytes apart, each read as the 4-byte
// word that ends at its last byte), tested and valued at once: `value[i]` is
// count i+1's value, or 0 when it is not numeric, and bit i of
// `not_numeric` says which.
struct TableCounts {
  std::uint32_t value[8];  // 6 used; the vector unit stores 8
  unsigned not_numeric = 0;
};

[[gnu::always_inline]] inline void read_table_counts(const unsigned char* first, std::size_t stride, std::size_t n,
                                                     TableCounts& counts) {
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    // one count to a 32-bit lane: counts 1..4, then 5 and 6
    const auto load = [&](int i) {
      std::uint32_t w;
      std::memcpy(&w, first + static_cast<std::size_t>(i) * stride + n - 4, 4);
      return _mm_cvtsi32_si128(static_cast<int>(w));
    };
    const __m128i kept = _mm_set1_epi32(static_cast<int>(last_bytes(n) >> 32));
    const __m128i zeros = _mm_andnot_si128(kept, _mm_set1_epi8('0'));  // the bytes before a count read "0"
    const __m128i low = _mm_or_si128(
        _mm_and_si128(_mm_unpacklo_epi64(_mm_unpacklo_epi32(load(0), load(1)), _mm_unpacklo_epi32(load(2), load(3))), kept),
        zeros);
    const __m128i high = _mm_or_si128(_mm_and_si128(_mm_unpacklo_epi32(load(4), load(5)), kept), zeros);
    // A digit plus 0x50 is 0x80..0x89, the only bytes below -118 as signed
    // bytes; a lane of four digits is a numeric count.
    const auto numeric_lanes = [](__m128i w) {
      const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(w, _mm_set1_epi8(0x50)), _mm_set1_epi8(-118));
      return _mm_cmpeq_epi32(digit, _mm_set1_epi32(-1));
    };
    // The digits as 16-bit lanes, weighted 1000, 100, 10, 1 and added in
    // pairs, then the pairs of each count added.
    const __m128i weights = _mm_set_epi16(1, 10, 100, 1000, 1, 10, 100, 1000);
    const auto values = [&](__m128i w) {
      const __m128i digits = _mm_and_si128(w, _mm_set1_epi8(0x0F));
      const __m128i a = _mm_madd_epi16(_mm_unpacklo_epi8(digits, _mm_setzero_si128()), weights);
      const __m128i b = _mm_madd_epi16(_mm_unpackhi_epi8(digits, _mm_setzero_si128()), weights);
      const __m128 as = _mm_castsi128_ps(a), bs = _mm_castsi128_ps(b);
      return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(as, bs, _MM_SHUFFLE(2, 0, 2, 0))),
                           _mm_castps_si128(_mm_shuffle_ps(as, bs, _MM_SHUFFLE(3, 1, 3, 1))));
    };
    const __m128i low_numeric = numeric_lanes(low), high_numeric = numeric_lanes(high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counts.value), _mm_and_si128(values(low), low_numeric));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counts.value + 4), _mm_and_si128(values(high), high_numeric));
    const unsigned numeric = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(low_numeric))) |
                             static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(high_numeric))) << 4;
    counts.not_numeric = ~numeric & 0x3Fu;
    return;
  }
#endif
  counts.not_numeric = 0;
  for (int i = 0; i < 6; i += 2) {
    ZonedDigits a, b;
    read_zoned_short_pair(first + static_cast<std::size_t>(i) * stride, first + static_cast<std::size_t>(i + 1) * stride, n, a, b);
    counts.value[i] = a.numeric ? static_cast<std::uint32_t>(a.value) : 0;
    counts.value[i + 1] = b.numeric ? static_cast<std::uint32_t>(b.value) : 0;
    counts.not_numeric |= (a.numeric ? 0u : 1u << i) | (b.numeric ? 0u : 2u << i);
  }
}

// The value of a field of 5..10 digits, read as read_zoned below reads it,
// its numeric test left as digit_faults bits OR-ed into `faults`, for a
// caller that tests many fields at once.
[[gnu::always_inline]] inline std::uint64_t read_zoned_value(const unsigned char* p, std::size_t n, std::uint64_t& faults) {
  const std::uint64_t low = keep_last(load_word(p + n - 8), n);
  faults |= digit_faults(low);
  // unsigned, so that the value of a field that is not numeric wraps
  // instead of overflowing; it is never used
  std::uint64_t high = 0;
  for (std::size_t i = 0; n > 8 && i < n - 8; ++i) {
    faults |= digit_faults(p[i]);
    high = high * 10 + (static_cast<std::uint64_t>(p[i]) - '0');
  }
  return eight_digits_value(low) + high * 100000000u;
}

// The numeric test and the value of a record field of n digits (1..10) at p,
// read as the 8-byte word that ends at its last byte (with the one or two
// digits before those eight on their own, for fields of nine or ten); the
// bytes of the word before the field count as "0". So the 8 bytes that end at
// the field's last byte must lie inside its record, as they do for every
// numeric field of the CalcRecord (records/record.hpp checks it).
[[gnu::always_inline]] inline ZonedDigits read_zoned(const unsigned char* p, std::size_t n) {
  if (n <= 4) return read_zoned_short(p, n);
  std::uint64_t faults = 0;
  const std::uint64_t value = read_zoned_value(p, n, faults);
  return {(faults & kDigitFaultBits) == 0, static_cast<std::int64_t>(value)};
}

// The same for a field of n digits (1..8) that need not have readable bytes
// before it: exactly its own n bytes are read (in loads of 4, 2 and 1 bytes,
// put together in a register), then tested and valued as one word. The
// AdjustmentBlock's factor is read this way, since a host may place the block
// so that nothing but bytes 13..18 is readable.
[[gnu::always_inline]] inline ZonedDigits read_zoned_exact(const unsigned char* p, std::size_t n) {
  std::uint64_t w = kZeros & ~last_bytes(n);  // the bytes before the field count as "0"
  std::size_t i = 0;
  const auto take = [&](auto chunk) {  // the next sizeof chunk bytes of the field
    std::memcpy(&chunk, p + i, sizeof chunk);
    std::uint64_t bits = chunk;
    if constexpr (std::endian::native == std::endian::big) {
      bits = 0;
      for (std::size_t k = 0; k < sizeof chunk; ++k) bits |= std::uint64_t{p[i + k]} << (8 * k);
    }
    w |= bits << (8 * (8 - n + i));
    i += sizeof chunk;
  };
  if (n - i >= 4) take(std::uint32_t{});
  if (n - i >= 4) take(std::uint32_t{});
  if (n - i >= 2) take(std::uint16_t{});
  if (n - i >= 1) take(std::uint8_t{});
  return {eight_digits(w), static_cast<std::int64_t>(eight_digits_value(w))};
}

// ---- two digits at a time

// "00" "01" ... "99": the two digits of every value below 100.
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int v = 0; v < 100; ++v) {
      text[2 * v] = static_cast<char>('0' + v / 10);
      text[2 * v + 1] = static_cast<char>('0' + v % 10);
    }
  }
};
inline constexpr DigitPairs kDigitPairs;

namespace detail {

// The two digits of v < 100.
[[gnu::always_inline]] inline std::uint16_t two_digits(std::uint32_t v) {
  std::uint16_t pair;
  std::memcpy(&pair, &kDigitPairs.text[2 * v], 2);
  return pair;
}

// The 4 digits of v < 10^4 as a word, the first digit in its lowest byte (a
// little-endian word, stored as it is): v / 100 as (v x 5243) >> 19, exact
// for v < 43699.
[[gnu::always_inline]] inline std::uint32_t four_digits(std::uint32_t v) {
  const std::uint32_t high = (v * 5243) >> 19;
  return two_digits(high) | static_cast<std::uint32_t>(two_digits(v - high * 100)) << 16;
}

// The 8 digits of v < 10^8, likewise.
[[gnu::always_inline]] inline std::uint64_t eight_digits_of(std::uint32_t v) {
  const std::uint32_t high = v / 10000;
  return four_digits(high) | static_cast<std::uint64_t>(four_digits(v - high * 10000)) << 32;
}

template <int Digits>
[[gnu::always_inline]] inline void write_group(unsigned char* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (Digits == 8) {
      const std::uint64_t w = eight_digits_of(v);
      std::memcpy(p, &w, 8);
    } else if constexpr (Digits == 4) {
      const std::uint32_t w = four_digits(v);
      std::memcpy(p, &w, 4);
    } else {
      const std::uint16_t w = two_digits(v);
      std::memcpy(p, &w, 2);
    }
  } else {  // the plain form: pair by pair, the last pair first
    for (int i = Digits; i > 0; i -= 2, v /= 100) std::memcpy(p + i - 2, &kDigitPairs.text[2 * (v % 100)], 2);
  }
}

}  // namespace detail

// Writes v (below 10^4) as the 4 digits at p.
[[gnu::always_inline]] inline void write_four_digits(unsigned char* p, std::uint32_t v) { detail::write_group<4>(p, v); }

// Writes v (below 10^n) as the n digits (1..10) of a field at p: the last
// eight, four and two digits as groups of digit pairs, a leading single digit
// on its own. Exactly the n bytes of the field are written. The quotients are
// multiplications wherever the writer is inlined (ConstantDivisor).
[[gnu::always_inline]] inline void write_zoned(unsigned char* p, std::size_t n, std::uint64_t v) {
  if (n >= 8) {
    const std::uint64_t high = ConstantDivisor<100000000>::quotient(v);
    detail::write_group<8>(p + n - 8, static_cast<std::uint32_t>(v - high * 100000000u));
    v = high;
    n -= 8;
  }
  if (n >= 4) {
    const std::uint64_t high = ConstantDivisor<10000>::quotient(v);
    detail::write_group<4>(p + n - 4, static_cast<std::uint32_t>(v - high * 10000u));
    v = high;
    n -= 4;
  }
  if (n >= 2) {
    const std::uint64_t high = ConstantDivisor<100>::quotient(v);
    detail::write_group<2>(p + n - 2, static_cast<std::uint32_t>(v - high * 100u));
    v = high;
    n -= 2;
  }
  if (n == 1) p[0] = static_cast<unsigned char>('0' + v);
}

// Writes a and b (each below 10^9) as the 9 digits of the fields at pa and
// pb. With SSE2 both are split at once, a in the low and b in the high 64-bit
// lane: the first digit (x / 10^8 as (x x 0x55E63B89) >> 57) and two groups
// of four digits (y / 10^4 as (y x 0xD1B71759) >> 45), each quotient exact
// for every 32-bit x and y, from 32 x 32-bit products; then the last eight
// digits of both, two digits to a 16-bit lane: the four groups of four
// digits split into pairs (x / 100 as (x x 5243) >> 19, exact below 43699),
// the pairs into digits (y / 10 as (y x 6554) >> 16, and y's last digit
// from the low 16 bits of the same product, which hold the fraction of y / 10
// as (y mod 10) x 6553.6 + 0.4y: times 10, >> 16, that is y mod 10 exactly
// below 100).
// Without it, two write_zoned.
[[gnu::always_inline]] inline void write_zoned_pair(unsigned char* pa, std::uint64_t a, unsigned char* pb,
                                                     std::uint64_t b) {
#if defined(__SSE2__)
  // below 10^9, so 32 bits hold every value here
  const __m128i values = _mm_unpacklo_epi64(_mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b)));
  const __m128i top = _mm_srli_epi64(_mm_mul_epu32(values, _mm_set1_epi32(0x55E63B89)), 57);
  const __m128i low = _mm_sub_epi32(values, _mm_mul_epu32(top, _mm_set1_epi32(100000000)));
  const __m128i high = _mm_srli_epi64(_mm_mul_epu32(low, _mm_set1_epi32(static_cast<int>(0xD1B71759u))), 45);
  const __m128i rest = _mm_sub_epi32(low, _mm_mul_epu32(high, _mm_set1_epi32(10000)));
  // 16-bit lanes 0..3: the first and the last four digits of a, then of b
  const __m128i groups = _mm_shuffle_epi32(_mm_or_si128(high, _mm_slli_epi64(rest, 16)), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(groups, _mm_set1_epi16(5243)), 3);
  const __m128i pairs =
      _mm_unpacklo_epi16(hundreds, _mm_sub_epi16(groups, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100))));
  const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
  const __m128i units = _mm_mulhi_epu16(_mm_mullo_epi16(pairs, _mm_set1_epi16(6554)), _mm_set1_epi16(10));
  const __m128i digits = _mm_add_epi8(_mm_or_si128(tens, _mm_slli_epi16(units, 8)), _mm_set1_epi8('0'));
  pa[0] = static_cast<unsigned char>('0' + _mm_cvtsi128_si32(top));
  pb[0] = static_cast<unsigned char>('0' + _mm_extract_epi16(top, 4));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(pa + 1), digits);
  _mm_storeh_pi(reinterpret_cast<__m64*>(pb + 1), _mm_castsi128_ps(digits));
#else
  write_zoned(pa, 9, a);
  write_zoned(pb, 9, b);
#endif
}

}  // namespace vornax21::decimal
