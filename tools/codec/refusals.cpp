/*
 * Builds printable copies of byte strings for messages, one byte at a time, with control bytes
 * written as \xNN; bytes from 0x80 up pass through unchanged.
 */
#include "codec/refusals.hpp"

namespace vornax21::json_codec {

std::string quoted(std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') out.append({'\\', c});
    else if (b < 0x20 || b == 0x7F) out.append({'\\', 'x', hex[b >> 4], hex[b & 0x0F]});
    else out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Backslashes stay as they are, unlike in quoted(), so the result is for display and cannot be
// turned back reliably.
std::string without_controls(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) out.append({'\\', 'x', hex[b >> 4], hex[b & 0x0F]});
    else out.push_back(c);
  }
  return out;
}

}  // namespace vornax21::json_codec
