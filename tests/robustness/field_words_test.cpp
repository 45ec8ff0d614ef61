// Numeric fields read and written eight bytes at a time must give what the
// byte-by-byte reading and writing give, for every width in use, and write
// no byte outside the field.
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

TEST(FieldWords, ReadingMatchesTheByteByByteTestAndValue) {
  const char kBytes[] = {'0', '5', '9', '/', ':', ' ', 'A', '\x30' + 0x40, '\0', '\xff'};
  for (std::size_t width = 1; width <= 10; ++width) {
    for (const std::string& base : {std::string(width, '0'), std::string(width, '9'),
                                    std::string("1234567890").substr(0, width)}) {
      for (std::size_t pos = 0; pos < width; ++pos) {
        for (char c : kBytes) {
          std::string text = base;
          text[pos] = c;
          Buffer b(width, text);
          const ZonedDigits got = read_zoned(b.field(), width);
          const bool numeric = is_numeric(b.field(), width);
          ASSERT_EQ(got.numeric, numeric) << "width " << width << ", \"" << text << "\"";
          if (numeric) {
            ASSERT_EQ(got.value, digits_value(b.field(), width)) << "width " << width << ", " << text;
          }
        }
      }
    }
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

}  // namespace
