// The four entry-amount variants: one procedure with four settings.
//
//   A  entry_code 2 blank,   option_flag "N": entry 1, weight x base
//   B  entry_code 2 blank,   option_flag "Y": as A, the result x count / 60
//   C  entry_code 2 present, option_flag "N": count x weight x base / 60
//   D  entry_code 2 present, option_flag "Y": through option_count units
#pragma once

#include "driver/calculation.hpp"

namespace vornax21::driver {

struct VariantSetting {
  Procedure procedure;
  unsigned char flag;  // variant_flag, read by the excess calculation; 0: left as it is
  Work result;
  Work total;
};

constexpr VariantSetting setting_of(Variant v) {
  switch (v) {
    case Variant::A: return {Procedure::entry_variant_a, 0, Work::entry_result_a, Work::result_total_a};
    case Variant::B: return {Procedure::entry_variant_b, '2', Work::entry_result_b, Work::result_total_b};
    case Variant::C: return {Procedure::entry_variant_c, '1', Work::entry_result_c, Work::result_total_c};
    case Variant::D: return {Procedure::entry_variant_d, '3', Work::entry_result_d, Work::result_total_d};
  }
  return {};
}

template <bool Traced>
inline void Calculation<Traced>::value_entry(Variant variant) {
  const VariantSetting setting = setting_of(variant);
  const EntryRef entry = code_entry(code_index);
  const auto procedure = enter(setting.procedure, code_index);

  // The pass covers the entries before the first blank entry code.
  if (blank(entry[entry_code])) {
    code_index = 6;
    return;
  }
  if (setting.flag != 0) set_variant_flag(setting.flag);
  // Variant A never uses the count, so it takes none.
  if (variant != Variant::A) set(Work::entry_count_work, value_of(number(entry[entry_count])));
  if (variant == Variant::D) set(Work::option_count_work, value_of(number(at(option_count))));
  copy_group_code(entry);
  look_up_addon_amount();

  switch (variant) {
    case Variant::A:
    case Variant::B:  // A and B value the first entry's weight
      set(Work::weighted_base, product(number(code_entry(1)[entry_weight]), value(Work::base_amount)));
      break;
    case Variant::C:
      set(Work::weighted_base, quotient(value(Work::entry_count_work), number(entry[entry_weight]),
                                        value(Work::base_amount), COUNT_DIVISOR));
      break;
    case Variant::D:
      // option_count units first, then scaled to the entry's own count
      set(Work::option_base, quotient(value(Work::option_count_work), number(entry[entry_weight]),
                                      value(Work::base_amount), COUNT_DIVISOR));
      set(Work::weighted_base,
          quotient(value(Work::option_base), value(Work::entry_count_work), value(Work::option_count_work)));
      break;
  }
  split_shares(value(Work::weighted_base), Work::adjusted_part, Work::fixed_part);
  set(setting.result, sum(value(Work::adjusted_part), value(Work::fixed_part), value(Work::addon_amount)));
  // The count scaling is exact and rounded once.
  if (variant == Variant::B)
    set(Work::entry_result_b, quotient(value(Work::entry_result_b), value(Work::entry_count_work), COUNT_DIVISOR));
  put(entry[entry_amount], value_of(value(setting.result)));
  set(setting.total, sum(value(setting.total), value(setting.result)));
}

}  // namespace vornax21::driver
