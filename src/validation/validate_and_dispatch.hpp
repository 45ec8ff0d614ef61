// Request validation and dispatch: the ordered checks, the base amounts and
// the choice of one calculation path.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "driver/calculation.hpp"

namespace vornax21::driver {

inline constexpr std::string_view SPLIT_RATE_CODES[] = {"322", "332"};
inline constexpr std::string_view CODE_TABLE_CODES[] = {
    "329", "339", "327", "337", "32G", "33G", "32I", "33I", "32F", "32K",
    "32P", "32H", "33F", "33K", "33P", "33H", "32J", "33J", "32M", "33M",
};

// Type codes are three exact bytes: a lower-case letter belongs to neither set.
template <std::size_t N>
constexpr bool one_of(FieldRef type, const std::string_view (&codes)[N]) {
  return std::any_of(std::begin(codes), std::end(codes), [&](std::string_view c) { return type.is(c); });
}

template <bool Traced>
void Calculation<Traced>::validate_and_dispatch() {
  const auto procedure = enter("validate_and_dispatch");
  const FieldRef type = at(type_code);
  const bool split_rate = one_of(type, SPLIT_RATE_CODES);
  const bool code_table = one_of(type, CODE_TABLE_CODES);

  // 1. Dates are compared as plain bytes, for every type code, known or not.
  if (check("start_date > end_date", std::memcmp(at(start_date).bytes, at(end_date).bytes, start_date.width) > 0)) {
    set_return_code("40");
    return;
  }
  // 2. A split-rate request values its first entry.
  if (check("split-rate type_code and entry_code 1 blank", split_rate && code_entry(1)[entry_code].blank())) {
    set_return_code("70");
    return;
  }
  // 3. A code-table request needs its first line.
  if (check("code-table type_code and line_code 1 blank", code_table && line_entry(1)[line_code].blank())) {
    set_return_code("85");
    return;
  }
  // 4. Variant D divides by option_count, so it must be a count and not zero.
  if (code_table && !code_entry(2)[entry_code].blank() && at(option_flag).is("Y")) {
    const FieldRef count = at(option_count);
    if (check("option_count not numeric or \"000\"",
              !count.numeric() || count.is("000"))) {
      set_return_code("15");
      return;
    }
  }
  // 5. The base amounts of the rate set.
  if (check("rate_indicator \"0\" or \"1\"", first_rate_set(at(rate_indicator).byte(0)))) {
    set(Work::base_amount, value_of(BASE_AMOUNT_1));
    set(Work::second_base_amount, value_of(SECOND_BASE_AMOUNT_1));
  } else {
    set(Work::base_amount, value_of(BASE_AMOUNT_2));
    set(Work::second_base_amount, value_of(SECOND_BASE_AMOUNT_2));
  }
  // 6. Dispatch.
  if (check("split-rate type_code", split_rate)) calculate_split_rate();
  else if (check("code-table type_code", code_table)) calculate_code_table();
  else set_return_code("10");
}

}  // namespace vornax21::driver
