// Framing detection: the length and every record boundary decide, never one byte.
#include <gtest/gtest.h>

#include <string>

#include "io/framing.hpp"

namespace {

using vornax21::io::Framing;
using vornax21::io::FramingScan;

// `count` records of `fill`, each followed by `separator`.
std::string records(std::size_t count, std::string_view separator, char fill = 'A') {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += std::string(500, fill) + std::string(separator);
  return out;
}

Framing detect(const std::string& bytes, std::size_t chunk = 1 << 20) {
  FramingScan scan(bytes.size(), Framing::detect);
  for (std::size_t at = 0; at < bytes.size() && scan.feed(at, std::string_view(bytes).substr(at, chunk)); at += chunk) {
  }
  return scan.result("input");
}

TEST(Framing, LengthAndEveryBoundaryDecide) {
  // A fixed file whose second record starts with a newline byte stays fixed.
  std::string starts_with_newline = records(3, "");
  starts_with_newline[500] = '\n';
  // 501 fixed records are also a multiple of 501 bytes; 500 newline records
  // are also a multiple of 500.
  const struct {
    const char* name;
    std::string bytes;
    Framing want;
  } cases[] = {
      {"fixed", records(3, ""), Framing::fixed},
      {"fixed, a record starting with a newline", starts_with_newline, Framing::fixed},
      {"newline", records(3, "\n"), Framing::newline},
      {"crlf", records(3, "\r\n"), Framing::crlf},
      {"501 fixed records", records(501, ""), Framing::fixed},
      {"500 newline records", records(500, "\n"), Framing::newline},
      // No bytes: zero records and no framing.
      {"empty", "", Framing::empty},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect(c.bytes), c.want) << c.name;
    EXPECT_EQ(detect(c.bytes, 7), c.want) << c.name << ", fed 7 bytes at a time";
  }
}

TEST(Framing, RefusalNamesTheFirstOffsetAtWhichNoFramingFits) {
  std::string bad_separator = records(4, "\n");
  bad_separator[501 * 2 + 500] = 'X';
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {records(3, "") + "0123456789", "no framing fits at offset 1500: record 4 at offset 1500 is short: 10 of 500 bytes"},
      // Back to back fits furthest; the newline framing's reason is given too.
      {bad_separator, "no framing fits at offset 2000: record 5 at offset 2000 is short: 4 of 500 bytes"},
      {bad_separator, "record 3 at offset 1002 is not followed by \"\\n\""},
  };
  for (const auto& c : cases) {
    try {
      detect(c.bytes);
      ADD_FAILURE() << c.message;
    } catch (const vornax21::io::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Framing, StreamsAreJudgedOnTheirFirstChunk) {
  EXPECT_EQ(FramingScan::judge_stream("stdin", records(2, "\r\n"), false, Framing::detect), Framing::crlf);
  EXPECT_EQ(FramingScan::judge_stream("stdin", records(2, "\n") + "x", false, Framing::detect), Framing::newline);
  EXPECT_EQ(FramingScan::judge_stream("stdin", records(2, ""), false, Framing::detect), Framing::fixed);
  EXPECT_EQ(FramingScan::judge_stream("stdin", records(2, ""), false, Framing::newline), Framing::newline);
  // An empty input has no framing, even one asked for.
  EXPECT_EQ(FramingScan::judge_stream("stdin", "", true, Framing::newline), Framing::empty);
  EXPECT_EQ(FramingScan(0, Framing::crlf).result("input"), Framing::empty);
}

}  // namespace
