// The code-table path: count cleaning and sums, the low-count route, the
// line amounts, the entry counts and the choice of the entry variant.
#pragma once

#include "calc/share_split.hpp"
#include "driver/calculation.hpp"

namespace vornax21::driver {

template <bool Traced>
void Calculation<Traced>::calculate_code_table() {
  const auto procedure = enter("calculate_code_table");
  // A count that is not numeric counts as zero and goes back as "000".
  for (line_index = 1; line_index <= 6; ++line_index) {
    const FieldRef count = line_entry(line_index)[line_count];
    if (check("line_count not numeric", !count.numeric(), line_index)) fill(count, "000");
  }
  // The cleaned counts, read once for both sums.
  const auto count = [&](std::int16_t line) { return number(line_entry(line)[line_count]); };
  const Operand c1 = count(1), c2 = count(2), c3 = count(3), c4 = count(4), c5 = count(5), c6 = count(6);
  put(at(line_count_1_3), sum(c1, c2, c3));
  put(at(line_count_total), sum(c1, c2, c3, c4, c5, c6));

  if (check("line_count_total < LOW_COUNT_LIMIT",
            decimal::compare(number(at(line_count_total)).value, LOW_COUNT_LIMIT.value) < 0))
    take_low_count_route();
  else
    take_entry_route();
}

template <bool Traced>
void Calculation<Traced>::take_low_count_route() {
  const auto procedure = enter("low-count route");
  const Constant& flat_base = first_rate_set(at(rate_indicator).byte(0)) ? FLAT_BASE_AMOUNT_1 : FLAT_BASE_AMOUNT_2;
  split_shares(flat_base, Work::flat_adjusted_part, Work::flat_fixed_part);

  const unsigned char group = code_entry(1)[group_code].byte(0);
  const bool equal_dates = at(start_date).text() == at(end_date).text();
  if (check("group_code 1 starts with \"2\", or with \"1\" and start_date = end_date",
            group == '2' || (group == '1' && equal_dates)))
    put(at(flat_amount), sum(value(Work::flat_adjusted_part), value(Work::flat_fixed_part)));
  else
    fill(at(flat_amount), "00000");
  // Each of these only ever clears the flat amount.
  const unsigned char suppress_class = at(flat_suppress_class).byte(0);
  if (check("flat_suppress_class \"B\" or \"C\"", suppress_class == 'B' || suppress_class == 'C'))
    fill(at(flat_amount), "00000");
  if (check("flat_suppress_flag \"2\"", at(flat_suppress_flag).is("2"))) fill(at(flat_amount), "00000");
  if (check("line_count_total zero", at(line_count_total).is("00000"))) fill(at(flat_amount), "00000");

  for (line_index = 1; line_index <= 6; ++line_index) compute_line_amount();

  set_return_code(check("flat_amount > zero", !at(flat_amount).is("00000")) ? "14" : "06");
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
  if (check("line_code blank", line[line_code].blank())) {
    line_index = 6;
    return false;
  }
  if (check("line_count \"000\"", line[line_count].is("000"))) return false;
  const Operand count = number(line[line_count]);
  set(Work::weighted_base, product(count, number(line[line_unit_amount])));
  split_shares(value(Work::weighted_base), Work::adjusted_part, Work::fixed_part);
  return true;
}

template <bool Traced>
void Calculation<Traced>::compute_line_amount() {
  const EntryRef line = line_entry(line_index);
  const auto procedure = enter("compute_line_amount", line_index);
  if (!value_line(line)) return;
  put(line[line_amount], sum(value(Work::adjusted_part), value(Work::fixed_part)));
}

template <bool Traced>
void Calculation<Traced>::add_entry_count() {
  const FieldRef count = code_entry(code_index)[entry_count];
  const auto procedure = enter("add_entry_count", code_index);
  // A count that is not numeric is left out of the total.
  if (check("entry_count numeric", count.numeric()))
    set(Work::entry_count_total, sum(value(Work::entry_count_total), number(count)));
}

template <bool Traced>
void Calculation<Traced>::take_entry_route() {
  const auto procedure = enter("entry route");
  const FieldRef flag = at(option_flag);
  if (check("option_flag neither \"Y\" nor \"N\"", !flag.is("Y") && !flag.is("N"))) {
    set_return_code("20");
    return;
  }
  for (code_index = 1; code_index <= 6; ++code_index) add_entry_count();
  if (check("entry_count_total > ENTRY_COUNT_LIMIT",
            decimal::compare(value(Work::entry_count_total).value, ENTRY_COUNT_LIMIT.value) > 0)) {
    set_return_code("16");
    return;
  }

  const bool second_entry = !check("entry_code 2 blank", code_entry(2)[entry_code].blank());
  const bool option = flag.is("Y");
  void (Calculation::*const variant)() = second_entry ? (option ? &Calculation::entry_variant_d
                                                               : &Calculation::entry_variant_c)
                                                      : (option ? &Calculation::entry_variant_b
                                                               : &Calculation::entry_variant_a);
  for (code_index = 1; code_index <= 6; ++code_index) (this->*variant)();
  compute_excess();
}

}  // namespace vornax21::driver
