// The four entry-amount variants (calc/rules.hpp): one procedure with four
// settings.
#pragma once

#include "driver/calculation.hpp"

namespace vornax21::driver {

// A variant's setting on the general path: its procedure, its flag (from the
// rules) and its work fields.
struct VariantSetting {
  trace::Procedure procedure;
  unsigned char flag;  // variant_flag, read by the excess calculation
  Work result;
  Work total;
};

constexpr VariantSetting setting_of(rules::Variant v) {
  using rules::Variant;
  using trace::Procedure;
  const unsigned char flag = rules::rule_of(v).flag;
  switch (v) {
    case Variant::A: return {Procedure::entry_variant_a, flag, Work::entry_result_a, Work::result_total_a};
    case Variant::B: return {Procedure::entry_variant_b, flag, Work::entry_result_b, Work::result_total_b};
    case Variant::C: return {Procedure::entry_variant_c, flag, Work::entry_result_c, Work::result_total_c};
    case Variant::D: return {Procedure::entry_variant_d, flag, Work::entry_result_d, Work::result_total_d};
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
  // variant A's flag is the starting one, so it sets none
  if (setting.flag != rules::STARTING_FLAG) set_variant_flag(setting.flag);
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
                                        value(Work::base_amount), constants::COUNT_DIVISOR));
      break;
    case Variant::D:
      // option_count units first, then scaled to the entry's own count
      set(Work::option_base, quotient(value(Work::option_count_work), number(entry[entry_weight]),
                                      value(Work::base_amount), constants::COUNT_DIVISOR));
      set(Work::weighted_base,
          quotient(value(Work::option_base), value(Work::entry_count_work), value(Work::option_count_work)));
      break;
  }
  split_shares(value(Work::weighted_base), Work::adjusted_part, Work::fixed_part);
  set(setting.result, sum(value(Work::adjusted_part), value(Work::fixed_part), value(Work::addon_amount)));
  // The count scaling is exact and rounded once.
  if (variant == Variant::B)
    set(Work::entry_result_b, quotient(value(Work::entry_result_b), value(Work::entry_count_work), constants::COUNT_DIVISOR));
  put(entry[entry_amount], value_of(value(setting.result)));
  set(setting.total, sum(value(setting.total), value(setting.result)));
}

}  // namespace vornax21::driver
