// The trace of a calculation: the events an observer attached to the
// calculation core is told, one by one, in the order the calculation makes
// them. Each event is a small typed struct that carries what happened (a
// value exact or rounded, stored or refused; a check with its operands and
// values), so a reader shows it as it is instead of working it out again.
// VORNAX21 runs the core with no observer, and then no event is made at all.
//
// The internal interface. src/trace/ is the one part of the core that the
// project's own tools may use besides include/ (the command line's explain,
// the calculation sheet and through it the service's page): the library's
// second interface, through which they read a calculation instead of its
// results alone. It is three headers, the CMake target vornax21_trace:
//
//   trace/trace.hpp    the events and the observer
//   trace/explain.hpp  the traced call: VORNAX21 with an observer attached
//   trace/amounts.hpp  the decimal helpers the tools use with it (an exact
//                      value and its text, a zoned field's digits)
//
// Nothing else of src/ is the tools' to include; the test
// layering.tools_reach_the_core_through_include_and_trace holds that. The
// interface is not installed and is no promise to hosts: it changes with the
// calculation, and the tools are built with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "decimal/constants.hpp"
#include "decimal/decimal.hpp"

namespace vornax21::trace {

// The named procedures of the calculation, in calling order.
enum class Procedure : std::uint8_t {
  validate_and_dispatch,
  calculate_split_rate,
  calculate_code_table,
  take_low_count_route,
  take_entry_route,
  compute_line_amount,
  add_entry_count,
  entry_variant_a,
  entry_variant_b,
  entry_variant_c,
  entry_variant_d,
  compute_excess,
  accumulate_line_amount,
  check_excess_limit,
};

constexpr std::string_view procedure_name(Procedure p) {
  switch (p) {
    case Procedure::validate_and_dispatch: return "validate_and_dispatch";
    case Procedure::calculate_split_rate: return "calculate_split_rate";
    case Procedure::calculate_code_table: return "calculate_code_table";
    case Procedure::take_low_count_route: return "low-count route";
    case Procedure::take_entry_route: return "entry route";
    case Procedure::compute_line_amount: return "compute_line_amount";
    case Procedure::add_entry_count: return "add_entry_count";
    case Procedure::entry_variant_a: return "entry_variant_a";
    case Procedure::entry_variant_b: return "entry_variant_b";
    case Procedure::entry_variant_c: return "entry_variant_c";
    case Procedure::entry_variant_d: return "entry_variant_d";
    case Procedure::compute_excess: return "compute_excess";
    case Procedure::accumulate_line_amount: return "accumulate_line_amount";
    case Procedure::check_excess_limit: return "check_excess_limit";
  }
  return "";
}

// A value as a formula or a check uses it: a record field, a work field, a
// constant or a literal, with its number or, for text, its bytes.
struct Operand {
  enum class Kind : std::uint8_t { number, text };
  std::string_view name;  // empty for a literal
  int entry = 0;          // the table entry (1..6) of a table field, else 0
  Kind kind = Kind::number;
  decimal::Exact value{};
  std::string_view text{};  // the bytes as they stand, for text

  constexpr Operand() = default;
  constexpr Operand(std::string_view name_, decimal::Exact value_, int entry_ = 0)
      : name(name_), entry(entry_), value(value_) {}
  constexpr Operand(const constants::Constant& c) : name(c.name), value(c.value) {}  // NOLINT: a constant is an operand
  static constexpr Operand bytes(std::string_view name, std::string_view text, int entry = 0) {
    Operand o;
    o.name = name;
    o.entry = entry;
    o.kind = Kind::text;
    o.text = text;
    return o;
  }
  // A literal: bytes, or (for one_of) the members of a set separated by spaces.
  static constexpr Operand literal(std::string_view text) { return bytes({}, text); }
};

// ---- the events

// A procedure starts; `entry` is the table entry it works on, or 0.
struct Enter {
  Procedure procedure;
  int entry;
};

// A procedure returns to its caller; when a refusal stopped the request,
// every procedure still open is closed by it, innermost first.
struct Leave {
  Procedure procedure;
  int entry;
  bool closed_by_refusal;
};

enum class Relation : std::uint8_t {
  less,     // left < right: numbers by value, text byte by byte
  greater,  // left > right
  equal,    // left = right
  one_of,   // left is one of the members of right, a literal set
  blank,    // every byte of left is a space
  numeric,  // every byte of left is a digit
};

// A test and its outcome, with the values it looked at.
struct Check {
  Operand left;
  Relation relation;
  Operand right;  // none for blank and numeric
  bool holds;
};

enum class Op : std::uint8_t {
  value,       // the single term
  product,     // term 1 x term 2 x ...
  sum,         // term 1 + term 2 + ...
  difference,  // term 1 - term 2
  quotient,    // term 1 x ... x term n-1 / term n
};

// The field that receives a value.
struct Target {
  std::string_view name;
  int entry;       // table entry 1..6, or 0
  int digits;
  int scale;
  bool is_signed;  // work fields may be signed; record fields never are
  bool in_record;  // a CalcRecord field rather than a work field
};

enum class Rounding : std::uint8_t { exact, rounded };
enum class Store : std::uint8_t { stored, refused };

// A formula evaluated into a field. `exact` is the exact value (for a
// quotient the exact product of all terms but the divisor), `stored` the
// value at the target's scale after rounding half away from zero; `store`
// says whether it fit the target (a value that does not refuses the request,
// see Refused).
struct Computed {
  Target target;
  Op op;
  std::span<const Operand> terms;
  decimal::Exact exact;
  decimal::Exact stored;
  Rounding rounding;
  Store store;
};

// An assignment that is not made because its divisor is zero: the target
// keeps its value.
struct Skipped {
  Target target;
  Op op;
  std::span<const Operand> terms;
};

// Bytes moved into a field without arithmetic: from a field, or a literal.
struct Moved {
  Target target;
  std::string_view bytes;
  Operand source;
};

// The add-on table looked up: the row from rate_indicator, the level from the
// level key (the fifth character of the group code); row or level 0 when the
// byte selects none, and then addon_amount keeps its value.
struct AddonLookup {
  unsigned char rate_indicator;
  unsigned char level_key;
  int row;
  int level;
  decimal::Exact amount;  // of the cell, when there is one
};

// The return code set, and the check that decided it: its number among the
// checks of the trace, from 1 (0 when none did). It is the check the code
// follows from, which is not always the last one made: an unknown type code
// is decided by its membership tests before the base amounts are set, and
// an excess is granted by its test whatever the limit checks after it found.
struct ReturnCode {
  std::string_view code;
  std::uint32_t decided_by = 0;
};

enum class RefusalReason : std::uint8_t {
  not_numeric,  // a numeric field read for arithmetic holds a byte other than a digit
  negative,     // a signed amount is negative
  too_wide,     // a result needs more integer digits than its field has
};

// The request is refused with "90" or "91" because of `field`; the record
// goes back as the per-call initialisation left it, and nothing after this
// event is told but the procedures it closes.
struct Refused {
  std::string_view code;
  Target field;
  RefusalReason reason;
};

using Event = std::variant<Enter, Leave, Check, Computed, Skipped, Moved, AddonLookup, ReturnCode, Refused>;

// Told every event of a traced calculation, in order. The names in an event
// are static; the bytes, values and operands it views (a field's text, a
// formula's terms) belong to the calculation and are valid only during the
// call of record(): an observer that keeps them copies them.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void record(const Event& event) = 0;
};

// A formula with its operands, as the calculation evaluates it.
template <Op K, std::size_t N>
struct Formula {
  std::array<Operand, N> terms;
};

}  // namespace vornax21::trace
