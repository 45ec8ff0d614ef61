// The share split that every path applies to its base values, and the
// add-on lookup of the split-rate path and the entry variants.
#pragma once

#include <cstring>

#include "driver/calculation.hpp"

namespace vornax21::driver {

// A base value splits into a share scaled by the caller's adjustment factor
// and a fixed share; each share is rounded on its own, so their sum can lie
// one cent off the base times the combined rate.
template <bool Traced>
inline void Calculation<Traced>::split_shares(const Operand& base, Work adjusted, Work fixed) {
  set(adjusted, product(adjustment_factor_number(), constants::ADJUSTED_SHARE, base));
  set(fixed, product(constants::FIXED_SHARE, base));
}

template <bool Traced>
inline void Calculation<Traced>::copy_group_code(EntryRef entry) {
  const FieldRef group = entry[group_code];
  std::memcpy(group_code_copy, group.bytes, sizeof group_code_copy);
  note(trace::Moved{{"group_code_copy", 0, 5, 0, false, false},
                    {reinterpret_cast<const char*>(group_code_copy), sizeof group_code_copy},
                    Operand::bytes(group_code.name, group.text(), group.entry)});
}

// The level key is the fifth character of the group code. A key or a rate
// indicator that selects no cell leaves addon_amount as it is: within a call
// it carries over from the last entry that had one.
template <bool Traced>
inline void Calculation<Traced>::look_up_addon_amount() {
  const unsigned char rate = at(rate_indicator).byte(0);
  const constants::AddonCell cell = constants::addon_cell(rate, group_code_copy[4]);
  note(trace::AddonLookup{rate, group_code_copy[4], cell.row, cell.level, {cell.found() ? cell.amount() : 0, 2}});
  if (cell.found()) set(Work::addon_amount, value_of(Operand{"ADDON_AMOUNTS", {cell.amount(), 2}}));
}

}  // namespace vornax21::driver
