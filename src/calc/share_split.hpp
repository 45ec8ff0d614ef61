// The share split that every path applies to its base values, and the
// add-on lookup of the split-rate path and the entry variants.
#pragma once

#include "driver/calculation.hpp"

namespace vornax21::driver {

// A base value splits into a share scaled by the caller's adjustment factor
// and a fixed share; each share is rounded on its own, so their sum can lie
// one cent off the base times the combined rate.
template <bool Traced>
inline void Calculation<Traced>::split_shares(const Operand& base, Work adjusted, Work fixed) {
  set(adjusted, product(adjustment_factor_number(), ADJUSTED_SHARE, base));
  set(fixed, product(FIXED_SHARE, base));
}

template <bool Traced>
inline void Calculation<Traced>::copy_group_code(EntryRef entry) {
  const FieldRef group = entry[group_code];
  std::memcpy(group_code_copy, group.bytes, sizeof group_code_copy);
  note([&](trace::Observer& o) { o.moved({"group_code_copy", 0, 5, 0, false, false}, group.text(), "group_code"); });
}

// The level key is the fifth character of the group code. A key or a rate
// indicator that selects no cell leaves addon_amount as it is: within a call
// it carries over from the last entry that had one.
template <bool Traced>
inline void Calculation<Traced>::look_up_addon_amount() {
  const auto cell = addon_amount_for(at(rate_indicator).byte(0), group_code_copy[4]);
  if (check("ADDON_AMOUNTS has a cell for rate_indicator and level key", cell.has_value()))
    set(Work::addon_amount, value_of(cell->amount));
}

}  // namespace vornax21::driver
