// The work fields of one call: their names, digits, scales and signs.
#pragma once

#include <cstdint>
#include <string_view>

namespace vornax21::driver {

// W(name, digits, scale, signed)
#define VORNAX21_WORK_FIELDS(W)          \
  W(base_amount, 7, 2, false)            \
  W(second_base_amount, 7, 2, false)     \
  W(option_count_work, 4, 0, true)       \
  W(entry_count_work, 4, 0, true)        \
  W(entry_count_total, 4, 0, true)       \
  W(weighted_base, 9, 2, true)           \
  W(adjusted_part, 9, 2, true)           \
  W(fixed_part, 9, 2, true)              \
  W(addon_amount, 9, 2, true)            \
  W(option_base, 9, 2, true)             \
  W(entry_result_a, 9, 2, true)          \
  W(entry_result_b, 9, 2, true)          \
  W(entry_result_c, 9, 2, true)          \
  W(entry_result_d, 9, 2, true)          \
  W(result_total_a, 9, 2, true)          \
  W(result_total_b, 9, 2, true)          \
  W(result_total_c, 9, 2, true)          \
  W(result_total_d, 9, 2, true)          \
  W(flat_adjusted_part, 5, 2, false)     \
  W(flat_fixed_part, 5, 2, false)        \
  W(second_adjusted_part, 9, 2, true)    \
  W(second_fixed_part, 9, 2, true)       \
  W(adjusted_second_base, 9, 2, true)    \
  W(excess_threshold, 9, 2, true)        \
  W(line_result, 9, 2, true)             \
  W(line_amount_sum, 9, 2, true)         \
  W(excess_difference, 9, 2, true)       \
  W(excess_value, 9, 2, true)            \
  W(limit_rounded, 9, 2, true)           \
  W(limit_headroom, 9, 2, true)          \
  W(limit_margin, 9, 2, true)

// Enumerators take their values from the order of VORNAX21_WORK_FIELDS, starting at 0, and each
// value doubles as an index into work_fields. Both expand the same list, so inserting or
// reordering a row there moves the two together; an enumerator added by hand here would break the
// match.
enum class Work : std::uint8_t {
#define VORNAX21_W_(name, digits, scale, is_signed) name,
  VORNAX21_WORK_FIELDS(VORNAX21_W_)
#undef VORNAX21_W_
};

struct WorkField {
  // Views the literal made by #name, which has static storage, so the view stays valid after the
  // call ends.
  std::string_view name;
  std::uint8_t digits;
  std::uint8_t scale;
  // False for just four fields: base_amount, second_base_amount, flat_adjusted_part and
  // flat_fixed_part.
  bool is_signed;
};

// Braced initialisation rejects narrowing, so a digits or scale constant above 255 in the list
// fails to compile instead of wrapping.
inline constexpr WorkField work_fields[] = {
#define VORNAX21_W_(name, digits, scale, is_signed) {#name, digits, scale, is_signed},
    VORNAX21_WORK_FIELDS(VORNAX21_W_)
#undef VORNAX21_W_
};

inline constexpr std::size_t kWorkFieldCount = sizeof work_fields / sizeof work_fields[0];

// Looks up by position with no range check, so w must be a listed enumerator: option_count_work is
// 2 and yields work_fields[2], with 4 digits, scale 0, signed.
constexpr const WorkField& spec(Work w) { return work_fields[static_cast<std::size_t>(w)]; }

}  // namespace vornax21::driver
