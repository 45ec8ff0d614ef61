// The code-table path: count cleaning and sums, the low-count route, the
// line amounts, the entry counts and the choice of the entry variant.
#pragma once

#include "driver/calculation.hpp"

namespace vornax21::driver {

template <bool Traced>
void Calculation<Traced>::calculate_code_table() {
  const auto procedure = enter(Procedure::calculate_code_table);
  // A count that is not numeric counts as zero and goes back as "000".
  for (line_index = 1; line_index <= 6; ++line_index) {
    const FieldRef count = line_entry(line_index)[line_count];
    if (!numeric(count)) fill(count, "000");
  }
  // The cleaned counts, read once for both sums.
  const auto count = [&](std::int16_t line) { return number(line_entry(line)[line_count]); };
  const Operand c1 = count(1), c2 = count(2), c3 = count(3), c4 = count(4), c5 = count(5), c6 = count(6);
  put(at(line_count_1_3), sum(c1, c2, c3));
  put(at(line_count_total), sum(c1, c2, c3, c4, c5, c6));

  if (less(number(at(line_count_total)), constants::LOW_COUNT_LIMIT))
    take_low_count_route();
  else
    take_entry_route();
}

template <bool Traced>
void Calculation<Traced>::take_low_count_route() {
  const auto procedure = enter(Procedure::take_low_count_route);
  const Constant& flat_base =
      one_of(at(rate_indicator), constants::FIRST_RATE_SET) ? constants::FLAT_BASE_AMOUNT_1 : constants::FLAT_BASE_AMOUNT_2;
  split_shares(flat_base, Work::flat_adjusted_part, Work::flat_fixed_part);

  const FieldRef group = code_entry(1)[group_code];
  const Operand group_first = character("first character of group_code", group, 0);
  if (equal(group_first, constants::FLAT_GROUP) ||
      (equal(group_first, constants::FLAT_GROUP_SAME_DAY) && equal(at(start_date), at(end_date))))
    put(at(flat_amount), sum(value(Work::flat_adjusted_part), value(Work::flat_fixed_part)));
  else
    fill(at(flat_amount), "00000");
  // Each of these only ever clears the flat amount.
  if (one_of(at(flat_suppress_class), constants::FLAT_SUPPRESS_CLASSES)) fill(at(flat_amount), "00000");
  if (equal(at(flat_suppress_flag), constants::FLAT_SUPPRESS_FLAG)) fill(at(flat_amount), "00000");
  if (equal(number(at(line_count_total)), Operand{{}, {0, 0}})) fill(at(flat_amount), "00000");

  // (a refusal ends the request: the loops of the table stop at it)
  for (line_index = 1; line_index <= 6 && !refused(); ++line_index) compute_line_amount();

  set_return_code(greater(number(at(flat_amount)), constants::ZERO) ? "14" : "06");
  // Lines the loop did not reach add the zero of the initialisation.
  const auto amount = [&](std::int16_t line) { return number(line_entry(line)[line_amount]); };
  put(at(total_amount),
      sum(amount(1), amount(2), amount(3), amount(4), amount(5), amount(6), number(at(flat_amount))));
}

// The line's weighted base and its two shares, shared with the excess
// calculation, which values the lines the same way. False when the line is
// not valued: the first blank line code ends the loop over the table (later
// lines still count in line_count_total), a zero count skips its line.
template <bool Traced>
inline bool Calculation<Traced>::value_line(EntryRef line) {
  if (blank(line[line_code])) {
    line_index = 6;
    return false;
  }
  if (equal(line[line_count], "000")) return false;
  const Operand count = number(line[line_count]);
  set(Work::weighted_base, product(count, number(line[line_unit_amount])));
  split_shares(value(Work::weighted_base), Work::adjusted_part, Work::fixed_part);
  return true;
}

template <bool Traced>
void Calculation<Traced>::compute_line_amount() {
  const EntryRef line = line_entry(line_index);
  const auto procedure = enter(Procedure::compute_line_amount, line_index);
  if (!value_line(line)) return;
  put(line[line_amount], sum(value(Work::adjusted_part), value(Work::fixed_part)));
}

template <bool Traced>
void Calculation<Traced>::add_entry_count() {
  const FieldRef count = code_entry(code_index)[entry_count];
  const auto procedure = enter(Procedure::add_entry_count, code_index);
  // A count that is not numeric is left out of the total.
  if (numeric(count)) set(Work::entry_count_total, sum(value(Work::entry_count_total), number(count)));
}

template <bool Traced>
void Calculation<Traced>::take_entry_route() {
  const auto procedure = enter(Procedure::take_entry_route);
  const FieldRef flag = at(option_flag);
  if (!one_of(flag, constants::OPTION_FLAGS)) {
    set_return_code("20");
    return;
  }
  for (code_index = 1; code_index <= 6; ++code_index) add_entry_count();
  if (greater(value(Work::entry_count_total), constants::ENTRY_COUNT_LIMIT)) {
    set_return_code("16");
    return;
  }

  const bool second_entry = !blank(code_entry(2)[entry_code]);
  const bool option = equal(flag, constants::OPTION_TAKEN);
  const Variant variant = rules::variant_of(second_entry, option);
  for (code_index = 1; code_index <= 6 && !refused(); ++code_index) {
    switch (variant) {
      case Variant::A: entry_variant_a(); break;
      case Variant::B: entry_variant_b(); break;
      case Variant::C: entry_variant_c(); break;
      case Variant::D: entry_variant_d(); break;
    }
  }
  if (!refused()) compute_excess();
}

}  // namespace vornax21::driver
