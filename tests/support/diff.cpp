/*
 * Turns the differences between two records into text for a failing test. One function walks the
 * CalcRecord field by field through the layout, the other goes byte by byte, and both pass what
 * they found through the same escaping. Neither can check buffer lengths, so both pointers must
 * cover the full range.
 */
#include "support/diff.hpp"

#include <cstdio>
#include <cstring>

#include "vornax21.hpp"

namespace vornax21::testing {
namespace {

std::string printable(const unsigned char* p, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] >= 0x20 && p[i] < 0x7F) {
      s.push_back(static_cast<char>(p[i]));
    } else {
      char hex[8];
      // The bytes are unsigned, so a value such as 0xFF prints as two digits, and four characters
      // plus the terminator fit the buffer.
      std::snprintf(hex, sizeof hex, "\\x%02X", p[i]);
      s += hex;
    }
  }
  return s;
}

}  // namespace

std::string calc_record_differences(const unsigned char* got, const unsigned char* want) {
  std::string out;
  std::size_t offset = 0;
  while (offset < sizeof(VORNAX21_CalcRecord)) {
    const layout::Location at = layout::locate(offset);
    const std::size_t start = at.start;
    const std::size_t width = at.field->width;
    if (std::memcmp(got + start, want + start, width) != 0) {
      out += std::string(at.field->name);
      if (at.entry > 0) out.append("[").append(std::to_string(at.entry)).append("]");
      out.append(": got '").append(printable(got + start, width));
      out.append("', want '").append(printable(want + start, width)).append("'\n");
    }
    // Stepping to the end of the located field visits each field once; a zero width would stall
    // the loop.
    offset = start + width;
  }
  return out;
}

std::string byte_differences(const unsigned char* got, const unsigned char* want, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i)
    if (got[i] != want[i])
      out.append("byte ").append(std::to_string(i)).append(": got '").append(printable(got + i, 1))
          .append("', want '").append(printable(want + i, 1)).append("'\n");
  return out;
}

}  // namespace vornax21::testing
