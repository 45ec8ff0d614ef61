// The built-in constants. Every value that enters a formula or a limit test,
// fixed in the program; nothing reads them from a file, a setting or a caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decimal/decimal.hpp"
#include "vornax21.h"

namespace vornax21::constants {

// A constant and the name it goes by in a formula.
struct Constant {
  std::string_view name;
  decimal::Exact value;
};

// The version of the calculation rules that every call stamps into the
// VersionBlock: the header's, so that a host can compare it without a call.
inline constexpr std::string_view VERSION_ID = VORNAX21_CALC_VERSION_ID;

inline constexpr Constant ADJUSTED_SHARE{"ADJUSTED_SHARE", {77082, 5}};
inline constexpr Constant FIXED_SHARE{"FIXED_SHARE", {22918, 5}};
inline constexpr Constant BASE_AMOUNT_1{"BASE_AMOUNT_1", {231294, 2}};
inline constexpr Constant BASE_AMOUNT_2{"BASE_AMOUNT_2", {226759, 2}};
inline constexpr Constant SECOND_BASE_AMOUNT_1{"SECOND_BASE_AMOUNT_1", {154967, 2}};
inline constexpr Constant SECOND_BASE_AMOUNT_2{"SECOND_BASE_AMOUNT_2", {151929, 2}};
inline constexpr Constant FLAT_BASE_AMOUNT_1{"FLAT_BASE_AMOUNT_1", {9472, 2}};
inline constexpr Constant FLAT_BASE_AMOUNT_2{"FLAT_BASE_AMOUNT_2", {9286, 2}};
inline constexpr Constant EXCESS_RATE{"EXCESS_RATE", {80, 2}};
inline constexpr Constant EQUAL_DATES_RATE{"EQUAL_DATES_RATE", {6, 1}};
inline constexpr Constant UNEQUAL_DATES_RATE{"UNEQUAL_DATES_RATE", {5, 1}};
inline constexpr Constant COUNT_DIVISOR{"COUNT_DIVISOR", {60, 0}};
inline constexpr Constant LOW_COUNT_LIMIT{"LOW_COUNT_LIMIT", {5, 0}};
inline constexpr Constant ENTRY_COUNT_LIMIT{"ENTRY_COUNT_LIMIT", {60, 0}};
// The zero that signed amounts are compared with, shown as the literal it is.
inline constexpr Constant ZERO{{}, {0, 2}};

// The raw digits of a constant, for arithmetic on integers of a known scale.
constexpr std::int64_t raw(const Constant& c) { return static_cast<std::int64_t>(c.value.raw); }

// The two sets of accepted type codes, three exact bytes each.
inline constexpr std::string_view SPLIT_RATE_CODES[] = {"322", "332"};
inline constexpr std::string_view CODE_TABLE_CODES[] = {
    "329", "339", "327", "337", "32G", "33G", "32I", "33I", "32F", "32K",
    "32P", "32H", "33F", "33K", "33P", "33H", "32J", "33J", "32M", "33M",
};

// A set of type codes as one text, the codes separated by spaces, for a
// trace that shows the set a type code was looked up in.
template <std::size_t N>
struct CodeList {
  char text[4 * N] = {};
  constexpr explicit CodeList(const std::string_view (&codes)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
      for (std::size_t j = 0; j < 3; ++j) text[4 * i + j] = codes[i][j];
      text[4 * i + 3] = ' ';
    }
  }
  constexpr std::string_view view() const { return {text, 4 * N - 1}; }
};
inline constexpr CodeList SPLIT_RATE_CODE_LIST{SPLIT_RATE_CODES};
inline constexpr CodeList CODE_TABLE_CODE_LIST{CODE_TABLE_CODES};

// The set a type code belongs to, found by a hash of its three bytes into a
// table of 64 slots that holds each listed code once (the multiplier is
// searched at compile time until no two codes share a slot): one lookup
// instead of 22 comparisons.
enum class TypeKind : std::uint8_t { neither, split_rate, code_table };

struct TypeCodeTable {
  static constexpr int kBits = 6;
  std::uint32_t multiplier = 0;
  std::uint32_t keys[1 << kBits] = {};
  TypeKind kinds[1 << kBits] = {};

  static constexpr std::uint32_t key(unsigned char a, unsigned char b, unsigned char c) {
    return std::uint32_t{a} | std::uint32_t{b} << 8 | std::uint32_t{c} << 16;
  }
  static constexpr std::uint32_t key(std::string_view code) {
    return key(static_cast<unsigned char>(code[0]), static_cast<unsigned char>(code[1]),
               static_cast<unsigned char>(code[2]));
  }
  constexpr std::uint32_t slot(std::uint32_t k) const { return (k * multiplier) >> (32 - kBits); }
  constexpr TypeKind kind(std::uint32_t k) const {
    const std::uint32_t s = slot(k);
    return keys[s] == k ? kinds[s] : TypeKind::neither;
  }
  constexpr bool place(std::string_view code, TypeKind kind) {
    const std::uint32_t s = slot(key(code));
    if (kinds[s] != TypeKind::neither) return false;
    keys[s] = key(code);
    kinds[s] = kind;
    return true;
  }
  constexpr TypeCodeTable() {
    for (multiplier = 0x9E3779B1u;; multiplier += 2) {
      for (TypeKind& k : kinds) k = TypeKind::neither;
      bool ok = true;
      for (std::string_view c : SPLIT_RATE_CODES) ok = ok && place(c, TypeKind::split_rate);
      for (std::string_view c : CODE_TABLE_CODES) ok = ok && place(c, TypeKind::code_table);
      if (ok) return;
    }
  }
};
inline constexpr TypeCodeTable kTypeCodes;
// Every listed code is found, a lower-case variant is not, and a key of zero
// (three NUL bytes, not a code) is never taken for one.
static_assert(kTypeCodes.kind(TypeCodeTable::key("322")) == TypeKind::split_rate);
static_assert(kTypeCodes.kind(TypeCodeTable::key("33M")) == TypeKind::code_table);
static_assert(kTypeCodes.kind(TypeCodeTable::key("32g")) == TypeKind::neither);
static_assert(kTypeCodes.kind(0) == TypeKind::neither);

// The set of the three bytes of a type code at p.
constexpr TypeKind type_kind_of(const unsigned char* p) { return kTypeCodes.kind(TypeCodeTable::key(p[0], p[1], p[2])); }

// A set of one-byte codes, written as a trace shows it: the members
// separated by spaces ("0 1").
struct ByteSet {
  std::string_view members;
  constexpr bool contains(unsigned char byte) const {
    bool found = false;
    for (std::size_t i = 0; i < members.size(); i += 2) found = found || static_cast<unsigned char>(members[i]) == byte;
    return found;
  }
};

// The rate sets of rate_indicator. The first selects the first of each pair
// of built-in amounts (BASE_AMOUNT_1, SECOND_BASE_AMOUNT_1,
// FLAT_BASE_AMOUNT_1), and any other byte the second; the first and the
// second select rows 1 and 2 of ADDON_AMOUNTS, and any other byte none.
inline constexpr ByteSet FIRST_RATE_SET{"0 1"};
inline constexpr ByteSet SECOND_RATE_SET{"2 3"};
// The rate indicators the split-rate path accepts, and those of them it
// accepts without computing them ("03").
inline constexpr ByteSet SPLIT_RATE_RATES{"0 1 2 3"};
inline constexpr ByteSet NOT_COMPUTED_RATES{"1 3"};

// option_flag: the flags the entry route accepts, and the one that takes
// the option (variants B and D).
inline constexpr ByteSet OPTION_FLAGS{"Y N"};
inline constexpr std::string_view OPTION_TAKEN = "Y";
// The low-count route's flat amount: granted for a first group_code byte
// of FLAT_GROUP, or of FLAT_GROUP_SAME_DAY when the dates are equal;
// cleared by a flat_suppress_class in FLAT_SUPPRESS_CLASSES or a
// flat_suppress_flag of FLAT_SUPPRESS_FLAG.
inline constexpr std::string_view FLAT_GROUP = "2";
inline constexpr std::string_view FLAT_GROUP_SAME_DAY = "1";
inline constexpr ByteSet FLAT_SUPPRESS_CLASSES{"B C"};
inline constexpr std::string_view FLAT_SUPPRESS_FLAG = "2";

// ADDON_AMOUNTS: row 1 for the first rate set, row 2 for the second; six
// levels each, 2 decimals.
inline constexpr std::int64_t ADDON_AMOUNTS[2][6] = {
    {1439, 5196, 14248, 21169, 32643, 56142},
    {1411, 5094, 13968, 20752, 32000, 55037},
};

// The cell of ADDON_AMOUNTS that a rate indicator and a level key ("S".."X"
// or "1".."6", upper-case letters and digits only) select; row or level 0
// when one of them selects nothing, and then there is no cell.
struct AddonCell {
  int row;    // 1 or 2, or 0
  int level;  // 1..6, or 0
  constexpr bool found() const { return row != 0 && level != 0; }
  constexpr std::int64_t amount() const { return ADDON_AMOUNTS[row - 1][level - 1]; }
};

constexpr AddonCell addon_cell(unsigned char rate_indicator, unsigned char level_key) {
  int row = 0;
  if (FIRST_RATE_SET.contains(rate_indicator)) row = 1;
  else if (SECOND_RATE_SET.contains(rate_indicator)) row = 2;
  int level = 0;
  if (level_key >= 'S' && level_key <= 'X') level = level_key - 'S' + 1;
  else if (level_key >= '1' && level_key <= '6') level = level_key - '0';
  return {row, level};
}

}  // namespace vornax21::constants
