// The calculation of one call on the general path: its work area and its
// named procedures, declared here and defined in the -inl.hpp files named
// after them (driver/process_call-inl.hpp, validation/validate_and_dispatch-
// inl.hpp, calc/*-inl.hpp); driver/calculation.cpp instantiates both
// flavours.
//
// A Calculation is the work area of one call (the work copy of the
// CalcRecord, the work fields, the two table counters), so calls on different
// records never share state. Every formula is evaluated exactly in wide
// integers, rounded once and checked against its field, so this path gives
// the right bytes for any request, the refused ones ("90", "91") included.
// VORNAX21 takes the fast path (driver/fast_path.cpp) first, for the requests
// that are provably in range and the refusals whose code it can prove, and
// this one for the rest.
//
// `Traced` attaches an observer that is told every event of the trace
// (trace/trace.hpp); VORNAX21 runs without one, and then no trace statement
// is compiled in.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "calc/rules.hpp"
#include "decimal/constants.hpp"
#include "decimal/decimal.hpp"
#include "decimal/zoned.hpp"
#include "driver/subscript_guard.hpp"
#include "driver/work_area.hpp"
#include "records/record.hpp"
#include "trace/trace.hpp"

namespace vornax21::driver {

template <class... T>
constexpr auto product(const T&... t) {
  return trace::Formula<trace::Op::product, sizeof...(T)>{{trace::Operand(t)...}};
}
template <class... T>
constexpr auto sum(const T&... t) {
  return trace::Formula<trace::Op::sum, sizeof...(T)>{{trace::Operand(t)...}};
}
constexpr auto difference(const trace::Operand& a, const trace::Operand& b) {
  return trace::Formula<trace::Op::difference, 2>{{a, b}};
}
// The product of all terms but the last, divided by the last.
template <class... T>
constexpr auto quotient(const T&... t) {
  return trace::Formula<trace::Op::quotient, sizeof...(T)>{{trace::Operand(t)...}};
}
constexpr auto value_of(const trace::Operand& a) { return trace::Formula<trace::Op::value, 1>{{a}}; }

// The toolkit below is small and called with constant fields; inlined, its
// scales fold into constants and each rounding into a multiplication.
// (Undefined at the end of this header.)
#define VORNAX21_INLINE [[gnu::always_inline]] inline

// The fields of the CalcRecord and of its table entries by their own names,
// from the field lists, for the procedures, which name them as the system
// does ("rate_indicator", "line_count").
struct RecordFields {
#define VORNAX21_FIELD_(name, ...) static constexpr const Field& name = records::calc_record::name;
#define VORNAX21_TABLE_(name, ...) static constexpr const Table& name = records::calc_record::name;
  VORNAX21_CALC_RECORD_FIELDS(VORNAX21_FIELD_, VORNAX21_TABLE_)
#undef VORNAX21_FIELD_
#undef VORNAX21_TABLE_
#define VORNAX21_FIELD_(name, ...) static constexpr const Field& name = records::code_entry::name;
  VORNAX21_CODE_ENTRY_FIELDS(VORNAX21_FIELD_)
#undef VORNAX21_FIELD_
#define VORNAX21_FIELD_(name, ...) static constexpr const Field& name = records::line_entry::name;
  VORNAX21_LINE_ENTRY_FIELDS(VORNAX21_FIELD_)
#undef VORNAX21_FIELD_
};

template <bool Traced>
class Calculation : RecordFields {
  // ---- the types the procedures use, of the trace and of the rules
  using Constant = constants::Constant;
  using TypeKind = constants::TypeKind;
  using Exact = decimal::Exact;
  using wide = decimal::wide;
  using EntryRef = records::EntryRef;
  using FieldRef = records::FieldRef;
  template <trace::Op K, std::size_t N>
  using Formula = trace::Formula<K, N>;
  using Op = trace::Op;
  using Operand = trace::Operand;
  using Procedure = trace::Procedure;
  using Relation = trace::Relation;
  using Variant = rules::Variant;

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
  void set_excess_result_code(std::uint32_t excess_check);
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
      refuse("90", target_of(f), negative ? trace::RefusalReason::negative : trace::RefusalReason::not_numeric);
      return {f.field->name, {0, f.field->scale}, f.entry};
    }
    return {f.field->name, {digits.value, f.field->scale}, f.entry};
  }
  VORNAX21_INLINE Operand value(Work w) const { return {spec(w).name, {work_[index_of(w)], spec(w).scale}}; }
  std::int64_t raw(Work w) const { return work_[index_of(w)]; }
  // A field as a test of its bytes shows it: the bytes as they stand.
  static Operand bytes_of(FieldRef f) { return Operand::bytes(f.field->name, f.text(), f.entry); }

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
    bool is_exact = true;
    if constexpr (K == Op::quotient) {
      const Exact divisor = f.terms[N - 1].value;
      exact = fold_product(f, std::make_index_sequence<N - 1>{});
      if (divisor.raw == 0) {
        note(trace::Skipped{target, K, f.terms});
        return false;
      }
      const decimal::Quotient q = decimal::divide_rounded(exact, divisor, target.scale);
      stored = q.raw;
      is_exact = q.exact;
    } else {
      if constexpr (K == Op::product) exact = fold_product(f, std::make_index_sequence<N>{});
      else if constexpr (K == Op::sum) exact = fold_sum(f, std::make_index_sequence<N>{});
      else if constexpr (K == Op::difference) exact = f.terms[0].value - f.terms[1].value;
      else exact = f.terms[0].value;
      stored = decimal::to_scale(exact, target.scale);
      if constexpr (Traced) is_exact = decimal::exact_at(exact, target.scale);
    }
    const bool fits = decimal::fits(stored, target.digits);
    note(trace::Computed{target, K, f.terms, exact, {stored, target.scale},
                         is_exact ? trace::Rounding::exact : trace::Rounding::rounded,
                         fits ? trace::Store::stored : trace::Store::refused});
    if (!fits) [[unlikely]] {
      refuse("91", target, trace::RefusalReason::too_wide);
      stored = decimal::low_order(stored, target.digits);
    }
    return true;
  }
  // A move without arithmetic: the bytes of `from` into `to`, of equal width.
  VORNAX21_INLINE void move(FieldRef to, FieldRef from) {
    std::memcpy(writable(to), from.bytes, to.width());
    note(trace::Moved{target_of(to), to.text(), Operand::bytes(from.field->name, from.text(), from.entry)});
  }
  // A literal moved into a field as its bytes ("000", "00000").
  VORNAX21_INLINE void fill(FieldRef to, std::string_view literal) {
    std::memcpy(writable(to), literal.data(), to.width());
    note(trace::Moved{target_of(to), to.text(), Operand::literal(literal)});
  }
  // "1" to "4"; the flag is one character.
  VORNAX21_INLINE void set_variant_flag(unsigned char flag) {
    static constexpr char kFlags[] = "01234";
    variant_flag = flag;
    note(trace::Moved{{"variant_flag", 0, 1, 0, false, false},
                      {&kFlags[flag - '0'], 1},
                      Operand::literal({&kFlags[flag - '0'], 1})});
  }
  // The code, decided by the check numbered `decided_by` (last_check() once
  // it was made), or by the check just made.
  VORNAX21_INLINE void set_return_code(std::string_view code, std::uint32_t decided_by) {
    std::memcpy(writable(at(return_code)), code.data(), 2);
    note(trace::ReturnCode{code, decided_by});
  }
  VORNAX21_INLINE void set_return_code(std::string_view code) { set_return_code(code, last_check()); }
  // The number of the last check told to the observer (from 1; 0 before the
  // first, and always without one).
  std::uint32_t last_check() const { return checks_told_; }

  // ---- checks: each returns `holds`, so that a test reads as one
  // expression, and tells the observer what it compared
  VORNAX21_INLINE bool check(const Operand& left, Relation relation, const Operand& right, bool holds) const {
    if constexpr (Traced) {
      if (observer_ != nullptr && !refused()) ++checks_told_;
    }
    note(trace::Check{left, relation, right, holds});
    return holds;
  }
  VORNAX21_INLINE bool blank(FieldRef f) const { return check(bytes_of(f), Relation::blank, {}, f.blank()); }
  VORNAX21_INLINE bool numeric(FieldRef f) const { return check(bytes_of(f), Relation::numeric, {}, f.numeric()); }
  VORNAX21_INLINE bool equal(FieldRef f, std::string_view literal) const {
    return check(bytes_of(f), Relation::equal, Operand::literal(literal), f.is(literal));
  }
  VORNAX21_INLINE bool equal(FieldRef a, FieldRef b) const {
    return check(bytes_of(a), Relation::equal, bytes_of(b), a.text() == b.text());
  }
  // Byte by byte, as unsigned bytes.
  VORNAX21_INLINE bool greater(FieldRef a, FieldRef b) const {
    return check(bytes_of(a), Relation::greater, bytes_of(b), std::memcmp(a.bytes, b.bytes, a.width()) > 0);
  }
  VORNAX21_INLINE bool less(const Operand& a, const Operand& b) const {
    return check(a, Relation::less, b, decimal::compare(a.value, b.value) < 0);
  }
  VORNAX21_INLINE bool greater(const Operand& a, const Operand& b) const {
    return check(a, Relation::greater, b, decimal::compare(a.value, b.value) > 0);
  }
  VORNAX21_INLINE bool equal(const Operand& a, const Operand& b) const {
    return check(a, Relation::equal, b, decimal::compare(a.value, b.value) == 0);
  }
  // Bytes against a literal of the same length.
  VORNAX21_INLINE bool equal(const Operand& text, std::string_view literal) const {
    return check(text, Relation::equal, Operand::literal(literal), text.text == literal);
  }
  // One byte of a text field against a set of single characters ("B C").
  VORNAX21_INLINE bool one_of(const Operand& byte, std::string_view members) const {
    const bool found = constants::ByteSet{members}.contains(static_cast<unsigned char>(byte.text[0]));
    return check(byte, Relation::one_of, Operand::literal(members), found);
  }
  VORNAX21_INLINE bool one_of(FieldRef f, std::string_view members) const { return one_of(bytes_of(f), members); }
  VORNAX21_INLINE bool one_of(FieldRef f, constants::ByteSet set) const { return one_of(bytes_of(f), set.members); }
  // A type code in one of the two sets of accepted codes; `kind` is the set
  // it belongs to.
  VORNAX21_INLINE bool in_set(FieldRef type, TypeKind kind, TypeKind set, std::string_view list,
                              std::string_view set_name) const {
    return check(bytes_of(type), Relation::one_of, Operand::bytes(set_name, list), kind == set);
  }
  // One character of a text field, named for what it is ("level key").
  static Operand character(std::string_view name, FieldRef f, std::size_t i) {
    return Operand::bytes(name, f.text().substr(i, 1), f.entry);
  }

  // ---- refusal
  // The first refusal decides: the driver returns the record as initialised
  // with the refusing code, so nothing calculated after it can matter. The
  // procedures under way finish on in-range values (a field that refused
  // counts as zero, a value that does not fit keeps its low-order digits);
  // the loops over the tables stop at it.
  VORNAX21_INLINE void refuse(std::string_view code, const trace::Target& field, trace::RefusalReason reason) {
    if (refusal_.empty()) {
      note(trace::Refused{code, field, reason});
      refusal_ = code;
    }
  }
  bool refused() const { return !refusal_.empty(); }

  // ---- trace
  // Tells the observer an event, until the request is refused.
  template <class E>
  VORNAX21_INLINE void note(const E& event) const {
    if constexpr (Traced) {
      if (observer_ != nullptr && !refused()) observer_->record(event);
    }
  }
  // A procedure's start; the returned scope tells its end when it closes,
  // also when a refusal came in between (then only procedures that were open
  // at the refusal tell their end, closed by it).
  class ProcedureScope {
   public:
    ProcedureScope(const Calculation& call, Procedure procedure, int entry)
        : call_(call), procedure_(procedure), entry_(entry), opened_before_refusal_(!call.refused()) {}
    ProcedureScope(const ProcedureScope&) = delete;
    ProcedureScope& operator=(const ProcedureScope&) = delete;
    ~ProcedureScope() {
      if constexpr (Traced) {
        if (call_.observer_ != nullptr && opened_before_refusal_)
          call_.observer_->record(trace::Leave{procedure_, entry_, call_.refused()});
      }
    }

   private:
    const Calculation& call_;
    Procedure procedure_;
    int entry_;
    bool opened_before_refusal_;
  };
  [[nodiscard]] ProcedureScope enter(Procedure procedure, int entry = 0) const {
    note(trace::Enter{procedure, entry});
    return {*this, procedure, entry};
  }

  // ---- helpers
  static constexpr std::size_t index_of(Work w) { return static_cast<std::size_t>(w); }
  unsigned char* writable(FieldRef f) { return record_ + (f.bytes - record_); }
  static trace::Target target_of(FieldRef f) {
    return {f.field->name, f.entry, f.field->width, f.field->scale, false, true};
  }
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
  unsigned char variant_flag = rules::STARTING_FLAG;
  std::uint32_t limit_cancelled_by_ = 0;  // the check that cancelled the excess (variant_flag "4")
  mutable std::uint32_t checks_told_ = 0;  // the checks told to the observer so far
  unsigned char group_code_copy[5] = {};
  std::int16_t code_index = 0;
  std::int16_t line_index = 0;
  std::string_view refusal_;  // "90" or "91" once the request is refused
};

#undef VORNAX21_INLINE

}  // namespace vornax21::driver
