// How 500-byte records follow one another in a file: back to back, or each
// followed by a newline.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "io.hpp"
#include "vornax21.h"

namespace vornax21::cli {

enum class Framing { detect, fixed, newline };

inline constexpr std::size_t kRecordSize = VORNAX21_CALC_RECORD_SIZE;

constexpr std::size_t stride_of(Framing f) { return f == Framing::newline ? kRecordSize + 1 : kRecordSize; }

// Newline framing when the byte after the first record is a newline, else
// back to back. `head` is the start of the input (at least one record and a
// byte, when the input has them).
inline Framing detect_framing(std::string_view head, Framing forced) {
  if (forced != Framing::detect) return forced;
  return head.size() > kRecordSize && head[kRecordSize] == '\n' ? Framing::newline : Framing::fixed;
}

// Refuses an input of `size` bytes that is not a whole number of records.
inline void check_whole_records(const std::string& name, std::size_t size, Framing framing) {
  const std::size_t stride = stride_of(framing);
  if (size % stride == 0) return;
  const std::size_t start = size - size % stride;
  throw InputError(name + ": record " + std::to_string(start / stride + 1) + " at offset " + std::to_string(start) +
                   " is short: " + std::to_string(size % stride) + " of " + std::to_string(stride) + " bytes (" +
                   (framing == Framing::newline ? "500-byte records each followed by a newline" : "500-byte records back to back") +
                   ")");
}

// Refuses a newline-framed record whose newline is missing.
inline void check_separator(const std::string& name, const char* record, std::size_t index, Framing framing) {
  if (framing == Framing::newline && record[kRecordSize] != '\n')
    throw InputError(name + ": record " + std::to_string(index + 1) + " at offset " +
                     std::to_string(index * stride_of(framing)) + " is not followed by a newline");
}

}  // namespace vornax21::cli
