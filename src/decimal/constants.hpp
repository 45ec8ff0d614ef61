// The built-in constants. Every value that enters a formula or a limit test,
// fixed in the program; nothing reads them from a file, a setting or a caller.
#pragma once

#include <optional>
#include <string_view>

#include "decimal/decimal.hpp"

namespace vornax21::constants {

using Constant = decimal::Named;

inline constexpr std::string_view VERSION_ID = "C2010.6";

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
inline constexpr Constant ZERO{"zero", {0, 2}};

// "0" and "1" select the first of each pair of built-in amounts.
constexpr bool first_rate_set(unsigned char rate_indicator) {
  return rate_indicator == '0' || rate_indicator == '1';
}

// ADDON_AMOUNTS: row 1 for rate_indicator "0" or "1", row 2 for "2" or "3";
// six levels each, 2 decimals.
inline constexpr std::int64_t ADDON_AMOUNTS[2][6] = {
    {1439, 5196, 14248, 21169, 32643, 56142},
    {1411, 5094, 13968, 20752, 32000, 55037},
};

struct AddonCell {
  int row;    // 1 or 2
  int level;  // 1..6
  Constant amount;
};

// The add-on of a rate indicator and a level key ("S".."X" or "1".."6"), or
// nothing when either selects no cell: upper-case letters and digits only.
constexpr std::optional<AddonCell> addon_amount_for(unsigned char rate_indicator, unsigned char level_key) {
  int row = 0;
  if (rate_indicator == '0' || rate_indicator == '1') row = 1;
  else if (rate_indicator == '2' || rate_indicator == '3') row = 2;
  int level = 0;
  if (level_key >= 'S' && level_key <= 'X') level = level_key - 'S' + 1;
  else if (level_key >= '1' && level_key <= '6') level = level_key - '0';
  if (row == 0 || level == 0) return std::nullopt;
  return AddonCell{row, level, {"ADDON_AMOUNTS", {ADDON_AMOUNTS[row - 1][level - 1], 2}}};
}

}  // namespace vornax21::constants
