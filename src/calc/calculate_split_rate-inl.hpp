// The split-rate path (type codes "322" and "332"): the first entry's
// weighted base, split into its shares, plus the add-on of its level, times
// 0.6 for equal dates or 0.5 for different ones.
#pragma once

#include "driver/calculation.hpp"

namespace vornax21::driver {

template <bool Traced>
void Calculation<Traced>::calculate_split_rate() {
  const auto procedure = enter(Procedure::calculate_split_rate);
  const FieldRef rate = at(rate_indicator);
  if (!one_of(rate, constants::SPLIT_RATE_RATES)) {
    set_return_code("35");
    return;
  }
  // accepted, but not computed here
  if (one_of(rate, constants::NOT_COMPUTED_RATES)) {
    set_return_code("03");
    return;
  }
  const EntryRef first = code_entry(1);
  set(Work::weighted_base, product(number(first[entry_weight]), value(Work::base_amount)));
  split_shares(value(Work::weighted_base), Work::adjusted_part, Work::fixed_part);
  copy_group_code(first);
  look_up_addon_amount();

  const bool equal_dates = equal(at(start_date), at(end_date));
  const Operand shares{"adjusted_part + fixed_part + addon_amount",
                       value(Work::adjusted_part).value + value(Work::fixed_part).value +
                           value(Work::addon_amount).value};
  put(at(total_amount), product(shares, equal_dates ? constants::EQUAL_DATES_RATE : constants::UNEQUAL_DATES_RATE));
  move(first[entry_amount], at(total_amount));
  set_return_code(equal_dates ? "05" : "04");
}

}  // namespace vornax21::driver
