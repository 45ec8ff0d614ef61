// The rule tables of the entry route that both paths read, the general path
// (driver/calculation.hpp and its procedures) and the fast path
// (driver/fast_path.cpp): the entry variants, the variant flag each leaves,
// and the return code of each flag with and without an excess. (The
// built-in amounts, the rate sets and the type codes are
// decimal/constants.hpp.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vornax21.h"

namespace vornax21::rules {

// The return codes by their names in the public table: codes::EXCESS_B is "11".
namespace codes {
#define VORNAX21_CODE_(code, name, meaning) inline constexpr std::string_view name = code;
VORNAX21_RETURN_CODES(VORNAX21_CODE_)
#undef VORNAX21_CODE_
}  // namespace codes

// The four entry variants: one procedure with four settings, chosen by
// entry_code 2 and option_flag.
//
//   A  entry_code 2 blank,   option_flag "N": entry 1, weight x base
//   B  entry_code 2 blank,   option_flag "Y": as A, the result x count / 60
//   C  entry_code 2 present, option_flag "N": count x weight x base / 60
//   D  entry_code 2 present, option_flag "Y": through option_count units
enum class Variant : std::uint8_t { A, B, C, D };

constexpr Variant variant_of(bool second_entry, bool option) {
  return second_entry ? (option ? Variant::D : Variant::C) : (option ? Variant::B : Variant::A);
}

// variant_flag is "0" when a call starts. A variant that values an entry
// sets its own flag (variant A's is that "0", so it has none to set), and the
// limit check sets "4" when it cancels the excess; the excess calculation
// reads the flag for its return code.
inline constexpr unsigned char STARTING_FLAG = '0';
inline constexpr unsigned char CANCELLED_FLAG = '4';
inline constexpr std::string_view CANCELLED_CODE = codes::EXCESS_CANCELLED;  // whatever the variant

struct VariantRule {
  Variant variant;
  unsigned char flag;       // variant_flag as the variant leaves it
  std::string_view plain;   // the return code without an excess
  std::string_view excess;  // with an excess granted
};

inline constexpr VariantRule VARIANT_RULES[] = {
    {Variant::A, '0', codes::ACCEPTED, codes::EXCESS_A},
    {Variant::B, '2', codes::NO_EXCESS_B, codes::EXCESS_B},
    {Variant::C, '1', codes::NO_EXCESS_C, codes::EXCESS_C},
    {Variant::D, '3', codes::NO_EXCESS_D, codes::EXCESS_D},
};

constexpr const VariantRule& rule_of(Variant v) { return VARIANT_RULES[static_cast<std::size_t>(v)]; }

// The return codes by variant_flag, read from the rules above: the flags of
// the variants, "0".."3", and the cancelled one, "4", which never comes
// without an excess.
struct CodesByFlag {
  static constexpr std::size_t kFlags = CANCELLED_FLAG - STARTING_FLAG + 1;
  std::string_view plain[kFlags] = {};
  std::string_view excess[kFlags] = {};
  bool complete = true;  // every flag but the cancelled one has both codes
  constexpr CodesByFlag() {
    for (const VariantRule& r : VARIANT_RULES) {
      plain[r.flag - STARTING_FLAG] = r.plain;
      excess[r.flag - STARTING_FLAG] = r.excess;
    }
    excess[CANCELLED_FLAG - STARTING_FLAG] = CANCELLED_CODE;
    for (std::size_t f = 0; f < kFlags; ++f)
      complete = complete && excess[f].size() == 2 && (f == kFlags - 1 || plain[f].size() == 2);
  }
};
inline constexpr CodesByFlag CODES_BY_FLAG;
static_assert(CODES_BY_FLAG.complete, "the variants' flags are \"0\"..\"3\", each with its two return codes");
static_assert(rule_of(Variant::A).variant == Variant::A && rule_of(Variant::B).variant == Variant::B &&
              rule_of(Variant::C).variant == Variant::C && rule_of(Variant::D).variant == Variant::D);
static_assert(rule_of(Variant::A).flag == STARTING_FLAG, "variant A leaves the flag as the call starts it");

// The return code of the excess calculation for a flag: `plain` without an
// excess, `excess` with one granted or cancelled.
constexpr std::string_view plain_code(unsigned char flag) { return CODES_BY_FLAG.plain[flag - STARTING_FLAG]; }
constexpr std::string_view excess_code(unsigned char flag) { return CODES_BY_FLAG.excess[flag - STARTING_FLAG]; }

}  // namespace vornax21::rules
