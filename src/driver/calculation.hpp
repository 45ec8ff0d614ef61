// The calculation of one call: its work area and its named procedures.
//
// A Calculation is the work area of one call (the work copy of the
// CalcRecord, the work fields, the two table counters), so calls on different
// records never share state. The procedures are defined with their
// subsystems: validation/, calc/. `Traced` attaches an observer that is told
// every check and every computed value; VORNAX21 runs without one, and then
// no trace statement is compiled in.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "decimal/constants.hpp"
#include "decimal/decimal.hpp"
#include "driver/subscript_guard.hpp"
#include "driver/trace.hpp"
#include "driver/work_area.hpp"
#include "records/record.hpp"

namespace vornax21::driver {

using namespace vornax21::constants;
using namespace vornax21::records::calc_record;
using namespace vornax21::records::code_entry;
using namespace vornax21::records::line_entry;
using decimal::Exact;
using decimal::wide;
using records::EntryRef;
using records::FieldRef;
using trace::Formula;
using trace::Op;
using trace::Operand;

template <class... T>
constexpr auto product(const T&... t) { return Formula<Op::product, sizeof...(T)>{{Operand(t)...}}; }
template <class... T>
constexpr auto sum(const T&... t) { return Formula<Op::sum, sizeof...(T)>{{Operand(t)...}}; }
constexpr auto difference(const Operand& a, const Operand& b) { return Formula<Op::difference, 2>{{a, b}}; }
// The product of all terms but the last, divided by the last.
template <class... T>
constexpr auto quotient(const T&... t) { return Formula<Op::quotient, sizeof...(T)>{{Operand(t)...}}; }
constexpr auto value_of(const Operand& a) { return Formula<Op::value, 1>{{a}}; }

// The four entry variants are one procedure with four settings.
enum class Variant : unsigned char { A, B, C, D };

// The toolkit below is small and called with constant fields; inlined, its
// scales fold into constants and each rounding into a multiplication.
#define VORNAX21_INLINE [[gnu::always_inline]] inline

template <bool Traced>
class Calculation {
 public:
  Calculation(const unsigned char* adjustment_block, trace::Observer* observer)
      : adjustment_block_(adjustment_block),
        observer_(observer),
        adjustment_digits_(decimal::read_zoned_exact(adjustment_factor().bytes, adjustment_factor().width())) {}

  // The whole call after the version stamp: copy-in, initialisation,
  // validation and dispatch, copy-back.
  void process_call(unsigned char* caller_record);

 private:
  // driver
  void prepare_call(const unsigned char* caller_record);
  void initialise_call(const unsigned char* caller_record);
  // validation
  void validate_and_dispatch();
  // split-rate path
  void calculate_split_rate();
  // code-table path
  void calculate_code_table();
  void take_low_count_route();
  void take_entry_route();
  void compute_line_amount();
  void add_entry_count();
  void entry_variant_a() { value_entry(Variant::A); }
  void entry_variant_b() { value_entry(Variant::B); }
  void entry_variant_c() { value_entry(Variant::C); }
  void entry_variant_d() { value_entry(Variant::D); }
  VORNAX21_INLINE void value_entry(Variant variant);
  VORNAX21_INLINE bool value_line(EntryRef line);
  VORNAX21_INLINE void split_shares(const Operand& base, Work adjusted, Work fixed);
  VORNAX21_INLINE void copy_group_code(EntryRef entry);
  VORNAX21_INLINE void look_up_addon_amount();
  void compute_excess();
  void accumulate_line_amount();
  void check_excess_limit();
  void set_excess_result_code();
  void set_plain_result_code();

  // ---- the work copy and its fields
  records::RecordRef record() const { return {record_}; }
  FieldRef at(const Field& f) const { return record()[f]; }
  // Entry `index` of a table; the subscript guard checks the index first.
  EntryRef code_entry(std::int16_t index, const char* source_name = __builtin_FILE(),
                      int line = __builtin_LINE()) const {
    check_subscript(index, source_name, line);
    return record().entry(code_table, index);
  }
  EntryRef line_entry(std::int16_t index, const char* source_name = __builtin_FILE(),
                      int line = __builtin_LINE()) const {
    check_subscript(index, source_name, line);
    return record().entry(line_table, index);
  }
  FieldRef adjustment_factor() const {
    return {adjustment_block_ + layout::adjustment_block::adjustment_factor.offset,
            &layout::adjustment_block::adjustment_factor, 0};
  }

  // ---- reading values
  // A numeric field read for arithmetic; a byte other than a digit refuses
  // the request with "90" (the field then counts as zero).
  VORNAX21_INLINE Operand number(FieldRef f) { return number(f, f.digits()); }
  // adjustment_factor, read at every share split: its digits are read once
  // per call, and each use tests them anew.
  VORNAX21_INLINE Operand adjustment_factor_number() { return number(adjustment_factor(), adjustment_digits_); }
  VORNAX21_INLINE Operand number(FieldRef f, decimal::ZonedDigits digits) {
    if (!digits.numeric) [[unlikely]] {
      const bool negative = f.field->encoding == Encoding::SIGNED && f.bytes[f.width() - 1] > 0x3F &&
                            decimal::is_numeric(f.bytes, f.width() - 1);
      refuse("90", target_of(f), negative ? "negative amounts are not accepted" : "holds a byte other than a digit");
      return {f.field->name, {0, f.field->scale}, f.entry};
    }
    return {f.field->name, {digits.value, f.field->scale}, f.entry};
  }
  VORNAX21_INLINE Operand value(Work w) const { return {spec(w).name, {work_[index_of(w)], spec(w).scale}}; }
  std::int64_t raw(Work w) const { return work_[index_of(w)]; }

  // ---- storing values
  template <Op K, std::size_t N>
  VORNAX21_INLINE void set(Work w, const Formula<K, N>& f) {
    const WorkField& s = spec(w);
    const trace::Target target{s.name, 0, s.digits, s.scale, s.is_signed, false};
    wide stored;
    if (!evaluate(target, f, stored)) return;
    // a stored value fits its field, so 64 bits hold it from here on
    const auto value = static_cast<std::int64_t>(stored);
    work_[index_of(w)] = s.is_signed || value >= 0 ? value : -value;
  }
  template <Op K, std::size_t N>
  VORNAX21_INLINE void put(FieldRef field, const Formula<K, N>& f) {
    wide stored;
    if (!evaluate(target_of(field), f, stored)) return;
    const auto value = static_cast<std::int64_t>(stored);
    decimal::write_zoned(writable(field), field.width(), static_cast<std::uint64_t>(value >= 0 ? value : -value));
  }
  // Evaluates f exactly, rounds it to the target's scale and checks that it
  // fits; false when the assignment is skipped (a zero divisor).
  template <Op K, std::size_t N>
  VORNAX21_INLINE bool evaluate(const trace::Target& target, const Formula<K, N>& f, wide& stored) {
    Exact exact;
    if constexpr (K == Op::quotient) {
      const Exact divisor = f.terms[N - 1].value;
      exact = fold_product(f, std::make_index_sequence<N - 1>{});
      if (divisor.raw == 0) {
        note([&](trace::Observer& o) { o.skipped(target, view(f), "the divisor is zero"); });
        return false;
      }
      stored = decimal::rounded_quotient(exact, divisor, target.scale);
    } else {
      if constexpr (K == Op::product) exact = fold_product(f, std::make_index_sequence<N>{});
      else if constexpr (K == Op::sum) exact = fold_sum(f, std::make_index_sequence<N>{});
      else if constexpr (K == Op::difference) exact = f.terms[0].value - f.terms[1].value;
      else exact = f.terms[0].value;
      stored = decimal::to_scale(exact, target.scale);
    }
    note([&](trace::Observer& o) { o.computed(target, view(f), exact, stored); });
    if (!decimal::fits(stored, target.digits)) [[unlikely]] {
      refuse("91", target, "the result needs more integer digits than the field has");
      stored = decimal::low_order(stored, target.digits);
    }
    return true;
  }
  // A move without arithmetic: the bytes of `from` into `to`, of equal width.
  VORNAX21_INLINE void move(FieldRef to, FieldRef from) {
    std::memcpy(writable(to), from.bytes, to.width());
    note([&](trace::Observer& o) { o.moved(target_of(to), to.text(), from.field->name); });
  }
  // A literal moved into a field as its bytes ("000", "00000").
  VORNAX21_INLINE void fill(FieldRef to, std::string_view literal) {
    std::memcpy(writable(to), literal.data(), to.width());
    note([&](trace::Observer& o) { o.moved(target_of(to), literal, "literal"); });
  }
  VORNAX21_INLINE void set_variant_flag(unsigned char flag) {
    variant_flag = flag;
    note([&](trace::Observer& o) {
      const char text = static_cast<char>(flag);
      o.moved({"variant_flag", 0, 1, 0, false, false}, {&text, 1}, "literal");
    });
  }
  VORNAX21_INLINE void set_return_code(std::string_view code) {
    std::memcpy(writable(at(return_code)), code.data(), 2);
    note([&](trace::Observer& o) { o.return_code(code); });
  }

  // ---- refusal
  // The first refusal decides; the procedures run on to their end on
  // in-range values, and the driver then returns the record as initialised.
  VORNAX21_INLINE void refuse(std::string_view code, const trace::Target& field, std::string_view reason) {
    if (refusal_.empty()) {
      note([&](trace::Observer& o) { o.refused(code, field, reason); });
      refusal_ = code;
    }
  }

  // ---- trace
  template <class F>
  void note(F&& tell) const {
    if constexpr (Traced) {
      if (observer_ != nullptr && refusal_.empty()) tell(*observer_);
    }
  }
  // A procedure's start; the returned scope tells its end when it closes.
  class ProcedureScope {
   public:
    ProcedureScope(const Calculation& call, std::string_view procedure) : call_(call), procedure_(procedure) {}
    ProcedureScope(const ProcedureScope&) = delete;
    ProcedureScope& operator=(const ProcedureScope&) = delete;
    ~ProcedureScope() {
      call_.note([&](trace::Observer& o) { o.leave(procedure_); });
    }

   private:
    const Calculation& call_;
    std::string_view procedure_;
  };
  [[nodiscard]] ProcedureScope enter(std::string_view procedure, int entry = 0) const {
    note([&](trace::Observer& o) { o.enter(procedure, entry); });
    return {*this, procedure};
  }
  // Returns `holds` so that a test reads as one expression.
  bool check(std::string_view condition, bool holds, int entry = 0) const {
    note([&](trace::Observer& o) { o.check(condition, entry, holds); });
    return holds;
  }

  // ---- helpers
  static constexpr std::size_t index_of(Work w) { return static_cast<std::size_t>(w); }
  unsigned char* writable(FieldRef f) { return record_ + (f.bytes - record_); }
  static trace::Target target_of(FieldRef f) {
    return {f.field->name, f.entry, f.field->width, f.field->scale, false, true};
  }
  template <Op K, std::size_t N>
  static trace::FormulaView view(const Formula<K, N>& f) { return {K, f.terms}; }
  template <Op K, std::size_t N, std::size_t... I>
  VORNAX21_INLINE static Exact fold_product(const Formula<K, N>& f, std::index_sequence<I...>) {
    return (f.terms[I].value * ...);
  }
  template <Op K, std::size_t N, std::size_t... I>
  VORNAX21_INLINE static Exact fold_sum(const Formula<K, N>& f, std::index_sequence<I...>) {
    return (f.terms[I].value + ...);
  }

  // ---- the work area of the call
  unsigned char record_[records::kCalcRecordSize];  // the work copy of the CalcRecord
  const unsigned char* adjustment_block_;
  trace::Observer* observer_;
  decimal::ZonedDigits adjustment_digits_;  // of adjustment_factor
  std::int64_t work_[kWorkFieldCount];  // set by initialise_call
  unsigned char variant_flag = '0';
  unsigned char group_code_copy[5] = {};
  std::int16_t code_index = 0;
  std::int16_t line_index = 0;
  std::string_view refusal_;  // "90" or "91" once the request is refused
};

}  // namespace vornax21::driver
