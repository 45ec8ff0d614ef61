// The input of the record fuzz targets: a CalcRecord, a VersionBlock and an
// AdjustmentBlock back to back (541 bytes, as the conformance cases; a
// shorter input is padded with spaces, a longer one cut), laid out with
// guard bytes before and after each record.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "vornax21.h"

namespace vornax21::fuzzing {

constexpr std::size_t kCalc = sizeof(VORNAX21_CalcRecord);
constexpr std::size_t kVersion = sizeof(VORNAX21_VersionBlock);
constexpr std::size_t kAdjustment = sizeof(VORNAX21_AdjustmentBlock);
constexpr std::size_t kInput = kCalc + kVersion + kAdjustment;
constexpr std::size_t kGuard = 64;
constexpr unsigned char kGuardByte = 0xA5;

// The fuzzer's bytes as the three records.
struct Input {
  unsigned char bytes[kInput];
  Input(const unsigned char* data, std::size_t size) {
    std::memset(bytes, ' ', sizeof bytes);
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
  }
};

// The three records, each with guard bytes before and after it.
struct Frame {
  unsigned char bytes[kGuard + kCalc + kGuard + kVersion + kGuard + kAdjustment + kGuard];
  unsigned char* calc() { return bytes + kGuard; }
  unsigned char* version() { return calc() + kCalc + kGuard; }
  unsigned char* adjustment() { return version() + kVersion + kGuard; }

  explicit Frame(const Input& input) {
    std::memset(bytes, kGuardByte, sizeof bytes);
    std::memcpy(calc(), input.bytes, kCalc);
    std::memcpy(version(), input.bytes + kCalc, kVersion);
    std::memcpy(adjustment(), input.bytes + kCalc + kVersion, kAdjustment);
  }
  int call() {
    return VORNAX21(reinterpret_cast<VORNAX21_CalcRecord*>(calc()), reinterpret_cast<VORNAX21_VersionBlock*>(version()),
                    reinterpret_cast<const VORNAX21_AdjustmentBlock*>(adjustment()));
  }
  bool guards_intact() {
    for (const unsigned char* p : {bytes, calc() + kCalc, version() + kVersion, adjustment() + kAdjustment})
      for (std::size_t i = 0; i < kGuard; ++i)
        if (p[i] != kGuardByte) return false;
    return true;
  }
  bool operator==(const Frame& other) const { return std::memcmp(bytes, other.bytes, sizeof bytes) == 0; }
};

}  // namespace vornax21::fuzzing
