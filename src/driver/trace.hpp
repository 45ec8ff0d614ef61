// The trace of a calculation: what an observer attached to the calculation
// core is told, step by step. VORNAX21 runs the core with no observer, and
// then every trace statement is compiled out.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "decimal/decimal.hpp"

namespace vornax21::trace {

// A named value taking part in a formula: a record field, a work field, a
// constant, or an exact intermediate.
using Operand = decimal::Named;

enum class Op : unsigned char {
  value,       // the single term
  product,     // term 1 x term 2 x ...
  sum,         // term 1 + term 2 + ...
  difference,  // term 1 - term 2
  quotient,    // term 1 x ... x term n-1 / term n
};

// A formula with its operands, as the calculation evaluates it.
template <Op K, std::size_t N>
struct Formula {
  std::array<Operand, N> terms;
};

// The same, without its size in the type, as an observer sees it.
struct FormulaView {
  Op op;
  std::span<const Operand> terms;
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

class Observer {
 public:
  virtual ~Observer() = default;
  // A named procedure starts; `entry` is the table entry it works on, or 0.
  virtual void enter(std::string_view procedure, int entry) = 0;
  // The procedure returns to the one that called it.
  virtual void leave(std::string_view /*procedure*/) {}
  // A test was made and came out as `holds`; `entry` is the table entry it
  // tested when the procedure works on all of them, or 0.
  virtual void check(std::string_view condition, int entry, bool holds) = 0;
  // A formula was evaluated to `exact` and `stored` (raw digits at the
  // target's scale, after rounding) was stored into `target`.
  virtual void computed(const Target& target, const FormulaView& formula, decimal::Exact exact,
                        decimal::wide stored) = 0;
  // An assignment was skipped (a zero divisor); the target keeps its value.
  virtual void skipped(const Target& target, const FormulaView& formula, std::string_view reason) = 0;
  // Bytes were moved into a field without arithmetic.
  virtual void moved(const Target& target, std::string_view bytes, std::string_view source) = 0;
  virtual void return_code(std::string_view code) = 0;
  // The request is refused with "90" or "91" because of `field`; the record
  // goes back as the per-call initialisation left it.
  virtual void refused(std::string_view code, const Target& field, std::string_view reason) = 0;
};

}  // namespace vornax21::trace
