// The word-wise readers and writers of zoned digits must give what the
// byte-by-byte ones give, for every width in use, every kind of byte in every
// position, and read or write no byte beyond what they promise.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "decimal/decimal.hpp"
#include "decimal/zoned.hpp"

namespace {

using namespace vornax21::decimal;

constexpr std::size_t kBefore = 16;  // readable bytes before the field, as in a record

// A field of `width` bytes holding `text`, after 16 bytes of '#' and before 8 more.
struct Buffer {
  unsigned char bytes[kBefore + 16 + 8];
  unsigned char* field() { return bytes + kBefore; }
  Buffer(std::size_t width, const std::string& text) {
    std::memset(bytes, '#', sizeof bytes);
    std::memcpy(field(), text.data(), width);
  }
};

// Digits and every kind of byte that is not one: the neighbours of "0" and
// "9", a space, a letter, an overpunched sign, NUL and the top byte.
constexpr char kBytes[] = {'0', '5', '9', '/', ':', ' ', 'A', '\x30' + 0x40, '\0', '\xff', '\x80', '\xb9', '\xba'};

// Every field of the widths in use with one byte replaced by each of kBytes.
template <class Check>
void for_each_text(Check check) {
  for (std::size_t width = 1; width <= 10; ++width)
    for (const std::string& base : {std::string(width, '0'), std::string(width, '9'), std::string("1234567890").substr(0, width)})
      for (std::size_t pos = 0; pos < width; ++pos)
        for (char c : kBytes) {
          std::string text = base;
          text[pos] = c;
          check(width, text);
        }
}

TEST(FieldWords, ReadingMatchesTheByteByByteTestAndValue) {
  for_each_text([](std::size_t width, const std::string& text) {
    Buffer b(width, text);
    const bool numeric = is_numeric(b.field(), width);
    const ZonedDigits word = read_zoned(b.field(), width);
    ASSERT_EQ(word.numeric, numeric) << "width " << width << ", \"" << text << "\"";
    if (numeric) {
      ASSERT_EQ(word.value, digits_value(b.field(), width)) << "width " << width << ", " << text;
    }
    if (width >= 5) {  // the reader that leaves the test to its caller
      std::uint64_t faults = 0;
      const std::uint64_t value = read_zoned_value(b.field(), width, faults);
      ASSERT_EQ((faults & kDigitFaultBits) == 0, numeric) << "width " << width << ", \"" << text << "\"";
      if (numeric) {
        ASSERT_EQ(value, static_cast<std::uint64_t>(digits_value(b.field(), width))) << "width " << width << ", " << text;
      }
    }
    if (width <= 8) {  // the byte-exact reader of the AdjustmentBlock
      const ZonedDigits exact = read_zoned_exact(b.field(), width);
      ASSERT_EQ(exact.numeric, numeric) << "width " << width << ", \"" << text << "\"";
      if (numeric) {
        ASSERT_EQ(exact.value, digits_value(b.field(), width)) << "width " << width << ", " << text;
      }
    }
  });
}

// Two counts read together must each come out as read alone, whatever the
// other holds: a byte that is not a digit in one count never reaches the
// other's test or value.
TEST(FieldWords, CountsReadInPairsDoNotTouchEachOther) {
  const std::string counts[] = {"000", "999", "123", "0 1", "  1", "9:9", std::string("1\0" "2", 3), "\xff\xff\xff",
                                "/00", "00/", "A12", "12\x80"};
  for (std::size_t width = 1; width <= 3; ++width)
    for (const std::string& a_text : counts)
      for (const std::string& b_text : counts) {
        Buffer a(width, a_text.substr(a_text.size() - width)), b(width, b_text.substr(b_text.size() - width));
        ZonedDigits got_a, got_b;
        read_zoned_short_pair(a.field(), b.field(), width, got_a, got_b);
        for (auto [buffer, got] : {std::pair{&a, got_a}, std::pair{&b, got_b}}) {
          const bool numeric = is_numeric(buffer->field(), width);
          ASSERT_EQ(got.numeric, numeric) << "width " << width << ": \"" << a_text << "\", \"" << b_text << "\"";
          if (numeric) {
            ASSERT_EQ(got.value, digits_value(buffer->field(), width));
          }
        }
      }
}

// The six counts of a table read at once must each come out as read alone:
// every count text in every entry, beside each other text in the entries
// around it, at each count width, with bytes that are not digits between
// the entries.
TEST(FieldWords, TheCountsOfATableReadAtOnceAreEachAsReadAlone) {
  constexpr std::size_t kStride = 13, kAt = 5;  // a count 5 bytes into each entry of 13
  const std::string counts[] = {"000", "999", "123", "0 1", "  1", "9:9", std::string("1\0" "2", 3), "\xff\xff\xff",
                                "/00", "00/", "A12", "12\x80", "\xb9" "00", "0\xba" "0"};
  constexpr std::size_t kCounts = sizeof counts / sizeof counts[0];
  for (std::size_t width = 1; width <= 3; ++width)
    for (std::size_t entry = 0; entry < 6; ++entry)
      for (std::size_t k = 0; k < kCounts; ++k)
        for (std::size_t other = 0; other < kCounts; ++other) {
          unsigned char table[6 * kStride];
          std::memset(table, '\xff', sizeof table);
          for (std::size_t e = 0; e < 6; ++e) {
            const std::string& text = counts[e == entry ? k : (other + e) % kCounts];
            std::memcpy(table + e * kStride + kAt, text.data() + text.size() - width, width);
          }
          TableCounts got;
          read_table_counts(table + kAt, kStride, width, got);
          for (std::size_t e = 0; e < 6; ++e) {
            const unsigned char* count = table + e * kStride + kAt;
            const bool numeric = is_numeric(count, width);
            ASSERT_EQ((got.not_numeric >> e) & 1u, numeric ? 0u : 1u) << "width " << width << ", entry " << e + 1;
            ASSERT_EQ(got.value[e], numeric ? static_cast<std::uint32_t>(digits_value(count, width)) : 0u)
                << "width " << width << ", entry " << e + 1;
          }
          ASSERT_EQ(got.not_numeric >> 6, 0u);
        }
}

// The exact reader reads nothing but the field: a field at the very end of
// the readable bytes and one with nothing readable before it (the buffers
// here are exactly the field; AddressSanitizer sees any byte beyond).
TEST(FieldWords, TheExactReaderReadsOnlyTheField) {
  for (std::size_t width = 1; width <= 8; ++width) {
    auto* field = new unsigned char[width];
    std::memset(field, '7', width);
    const ZonedDigits got = read_zoned_exact(field, width);
    EXPECT_TRUE(got.numeric);
    EXPECT_EQ(got.value, digits_value(field, width));
    delete[] field;
  }
}

TEST(FieldWords, EveryByteOfTheDigitTestInEveryPosition) {
  for (int position = 0; position < 8; ++position)
    for (int c = 0; c < 256; ++c) {
      unsigned char bytes[8];
      std::memset(bytes, '5', sizeof bytes);
      bytes[position] = static_cast<unsigned char>(c);
      const bool digit = c >= '0' && c <= '9';
      ASSERT_EQ(eight_digits(load_word(bytes)), digit) << "byte " << c << " at " << position;
      ASSERT_EQ((digit_faults(load_word(bytes)) & kDigitFaultBits) == 0, digit) << "byte " << c << " at " << position;
      ASSERT_EQ((digit_faults(static_cast<unsigned char>(c)) & kDigitFaultBits) == 0, digit) << "byte " << c;
    }
}

TEST(FieldWords, WritingMatchesTheByteByByteStoreAndStaysInTheField) {
  for (std::size_t width = 1; width <= 10; ++width) {
    const std::uint64_t limit = static_cast<std::uint64_t>(pow10(static_cast<int>(width)));
    for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{1}, limit / 10, 1234567890 % limit, limit - 1}) {
      Buffer got(width, std::string(width, 'x')), want(width, std::string(width, 'x'));
      write_zoned(got.field(), width, v);
      write_digits(want.field(), width, v);
      ASSERT_EQ(std::memcmp(got.bytes, want.bytes, sizeof got.bytes), 0) << "width " << width << ", value " << v;
    }
  }
}

// Two amounts written at once give what two writes give, and write nothing
// but their nine bytes each.
void expect_pair_as_one_by_one(std::uint64_t a, std::uint64_t b) {
  Buffer got_a(9, "xxxxxxxxx"), got_b(9, "xxxxxxxxx"), want_a(9, "xxxxxxxxx"), want_b(9, "xxxxxxxxx");
  write_zoned_pair(got_a.field(), a, got_b.field(), b);
  write_digits(want_a.field(), 9, a);
  write_digits(want_b.field(), 9, b);
  ASSERT_EQ(std::memcmp(got_a.bytes, want_a.bytes, sizeof got_a.bytes), 0) << a << ", " << b;
  ASSERT_EQ(std::memcmp(got_b.bytes, want_b.bytes, sizeof got_b.bytes), 0) << a << ", " << b;
}

TEST(FieldWords, AmountsWrittenInPairsMatchOneByOne) {
  const std::uint64_t values[] = {0, 1, 9, 10, 99, 100, 9999, 10000, 12345678, 99999999, 100000000, 123456789, 999999999};
  for (std::uint64_t a : values)
    for (std::uint64_t b : values) {
      expect_pair_as_one_by_one(a, b);
      if (::testing::Test::HasFatalFailure()) return;
    }
}

// The pair writer makes each group of four digits, and each pair of digits in
// it, by lane arithmetic that is exact only below its bound: every group is
// written at each of the four places, the first and the last four digits of
// either amount, under every first digit.
TEST(FieldWords, PairsWriteEveryGroupOfFourDigitsInEveryPlace) {
  for (std::uint64_t g = 0; g < 10000; ++g) {
    const std::uint64_t a = g % 10 * 100000000 + g * 10000 + (9999 - g);
    const std::uint64_t b = (9 - g % 10) * 100000000 + (9999 - g) * 10000 + g;
    expect_pair_as_one_by_one(a, b);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
