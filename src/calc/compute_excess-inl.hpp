// The excess amount: the valued lines against a threshold made of the split
// second base amount and the variant's total; 0.80 of a positive difference
// is granted unless the caller's limit cancels it.
#pragma once

#include <cstring>

#include "driver/calculation.hpp"

namespace vornax21::driver {

template <bool Traced>
void Calculation<Traced>::compute_excess() {
  const auto procedure = enter(Procedure::compute_excess);
  split_shares(value(Work::second_base_amount), Work::second_adjusted_part, Work::second_fixed_part);
  set(Work::adjusted_second_base, sum(value(Work::second_adjusted_part), value(Work::second_fixed_part)));
  set(Work::excess_threshold, sum(value(Work::adjusted_second_base), value(Work::result_total_a),
                                  value(Work::result_total_b), value(Work::result_total_c),
                                  value(Work::result_total_d)));
  for (line_index = 1; line_index <= 6 && !refused(); ++line_index) accumulate_line_amount();
  set(Work::excess_difference, difference(value(Work::line_amount_sum), value(Work::excess_threshold)));

  if (greater(value(Work::excess_difference), constants::ZERO)) {
    const std::uint32_t excess_check = last_check();
    set(Work::excess_value, product(value(Work::excess_difference), constants::EXCESS_RATE));
    check_excess_limit();
    put(at(excess_amount), value_of(value(Work::excess_value)));
    put(at(total_amount), sum(value(Work::excess_value), value(Work::result_total_a), value(Work::result_total_b),
                              value(Work::result_total_c), value(Work::result_total_d)));
    set_excess_result_code(excess_check);
  } else {
    put(at(total_amount), sum(value(Work::result_total_a), value(Work::result_total_b),
                              value(Work::result_total_c), value(Work::result_total_d)));
    set_plain_result_code();
  }
}

template <bool Traced>
void Calculation<Traced>::accumulate_line_amount() {
  const EntryRef line = line_entry(line_index);
  const auto procedure = enter(Procedure::accumulate_line_amount, line_index);
  if (!value_line(line)) return;
  set(Work::line_result, sum(value(Work::adjusted_part), value(Work::fixed_part)));
  put(line[line_amount], value_of(value(Work::line_result)));
  set(Work::line_amount_sum, sum(value(Work::line_amount_sum), value(Work::line_result)));
}

template <bool Traced>
void Calculation<Traced>::check_excess_limit() {
  const auto procedure = enter(Procedure::check_excess_limit);
  // All zeros in either field switches the check off.
  if (equal(at(limit_amount), "0000000000")) return;
  if (equal(at(limit_used_amount), "0000000000")) return;
  const Operand limit = number(at(limit_amount));
  const Operand used = number(at(limit_used_amount));
  set(Work::limit_rounded, value_of(limit));
  set(Work::limit_headroom, difference(value(Work::limit_rounded), used));
  set(Work::limit_margin, difference(value(Work::limit_headroom), value(Work::excess_value)));

  // An excess beyond the headroom is cancelled as a whole, not cut down to it.
  // At a margin of exactly zero only a used amount that sorts below all zeros
  // byte by byte cancels it; a used amount of digits keeps the excess.
  const bool cancel = less(value(Work::limit_margin), constants::ZERO) ||
                      (equal(value(Work::limit_margin), constants::ZERO) &&
                       check(bytes_of(at(limit_used_amount)), Relation::less, Operand::literal("0000000000"),
                             std::memcmp(at(limit_used_amount).bytes, "0000000000", limit_used_amount.width) < 0));
  if (cancel) {
    limit_cancelled_by_ = last_check();
    set(Work::excess_value, value_of(constants::ZERO));
    set_variant_flag(rules::CANCELLED_FLAG);
  }
}

// The code of the variant flag (calc/rules.hpp). An excess granted is
// decided by `excess_check` (the excess found), one cancelled by the limit
// check that cancelled it.
template <bool Traced>
void Calculation<Traced>::set_excess_result_code(std::uint32_t excess_check) {
  set_return_code(rules::excess_code(variant_flag),
                  variant_flag == rules::CANCELLED_FLAG ? limit_cancelled_by_ : excess_check);
}

template <bool Traced>
void Calculation<Traced>::set_plain_result_code() {
  set_return_code(rules::plain_code(variant_flag));
}

}  // namespace vornax21::driver
