// Request validation and dispatch: the ordered checks, the base amounts and
// the choice of one calculation path.
#pragma once

#include "driver/calculation.hpp"

namespace vornax21::driver {

template <bool Traced>
void Calculation<Traced>::validate_and_dispatch() {
  const auto procedure = enter(Procedure::validate_and_dispatch);
  const FieldRef type = at(type_code);

  // 1. Dates are compared as plain bytes, for every type code, known or not.
  if (greater(at(start_date), at(end_date))) {
    set_return_code("40");
    return;
  }
  // Type codes are three exact bytes: a lower-case letter belongs to neither set.
  const TypeKind kind = constants::type_kind_of(type.bytes);
  const bool split_rate = in_set(type, kind, TypeKind::split_rate, constants::SPLIT_RATE_CODE_LIST.view(), "split-rate codes");
  // 2. A split-rate request values its first entry.
  if (split_rate && blank(code_entry(1)[entry_code])) {
    set_return_code("70");
    return;
  }
  const bool code_table =
      !split_rate && in_set(type, kind, TypeKind::code_table, constants::CODE_TABLE_CODE_LIST.view(), "code-table codes");
  // In neither set: the code-table test (made once the split-rate one said
  // no) decides "10", whatever is checked between here and the dispatch.
  const std::uint32_t type_check = last_check();
  // 3. A code-table request needs its first line.
  if (code_table && blank(line_entry(1)[line_code])) {
    set_return_code("85");
    return;
  }
  // 4. Variant D divides by option_count, so it must be a count and not zero.
  if (code_table && !blank(code_entry(2)[entry_code]) && equal(at(option_flag), constants::OPTION_TAKEN)) {
    const FieldRef count = at(option_count);
    if (!numeric(count) || equal(count, "000")) {
      set_return_code("15");
      return;
    }
  }
  // 5. The base amounts of the rate set.
  if (one_of(at(rate_indicator), constants::FIRST_RATE_SET)) {
    set(Work::base_amount, value_of(constants::BASE_AMOUNT_1));
    set(Work::second_base_amount, value_of(constants::SECOND_BASE_AMOUNT_1));
  } else {
    set(Work::base_amount, value_of(constants::BASE_AMOUNT_2));
    set(Work::second_base_amount, value_of(constants::SECOND_BASE_AMOUNT_2));
  }
  // 6. Dispatch.
  if (split_rate) calculate_split_rate();
  else if (code_table) calculate_code_table();
  else set_return_code("10", type_check);
}

}  // namespace vornax21::driver
