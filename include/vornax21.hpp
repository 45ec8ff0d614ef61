// vornax21.hpp - C++ interface: the record layouts as data, typed views of
// the three records and field access by name.
//
// Everything here is generated from the field lists of vornax21.h, so the
// offsets, widths and scales exist once. Header-only; link libvornax21 for
// calculate(). Needs C++20; C hosts include vornax21.h alone.
#ifndef VORNAX21_HPP
#define VORNAX21_HPP

#if __cplusplus < 202002L
#error "vornax21.hpp needs C++20 (-std=c++20); C and older C++ hosts use vornax21.h"
#endif

#include "vornax21.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornax21 {

enum class Encoding : std::uint8_t { NONE, TEXT, UNSIGNED, SIGNED };
enum class Role : std::uint8_t { NOT_USED, INPUT, OUTPUT, INOUT };
enum class Record : std::uint8_t { calc_record, code_entry, line_entry, version_block, adjustment_block };

// One field of a record or of a table entry.
struct Field {
  std::string_view name;
  std::uint16_t offset;  // from the start of its record, or of its table entry
  std::uint8_t width;
  std::uint8_t scale;    // implied decimals
  Encoding encoding;
  Role role;
  Record record;

  constexpr bool numeric() const { return encoding == Encoding::UNSIGNED || encoding == Encoding::SIGNED; }
  constexpr bool in_table() const { return record == Record::code_entry || record == Record::line_entry; }
};

// One of the two tables of the CalcRecord.
struct Table {
  std::string_view name;
  std::uint16_t offset;
  std::uint8_t entry_width;
  std::uint8_t count;
  Record entry;

  // Offset in the CalcRecord of entry `index`, counted from 1.
  constexpr std::size_t entry_offset(int index) const {
    return offset + static_cast<std::size_t>(index - 1) * entry_width;
  }
};

namespace detail {
template <class Entry> inline constexpr Record entry_record = Record::code_entry;
template <> inline constexpr Record entry_record<VORNAX21_LineEntry> = Record::line_entry;
}  // namespace detail

namespace layout {

#define VORNAX21_FIELD_CONST_(kind, name, offset, width, scale, encoding, role) \
  inline constexpr Field name{#name, offset, width, scale, Encoding::encoding, Role::role, Record::kind};
#define VORNAX21_FIELD_ITEM_(kind, name, offset, width, scale, encoding, role) \
  Field{#name, offset, width, scale, Encoding::encoding, Role::role, Record::kind},

namespace code_entry {
#define VORNAX21_F_(...) VORNAX21_FIELD_CONST_(code_entry, __VA_ARGS__)
VORNAX21_CODE_ENTRY_FIELDS(VORNAX21_F_)
#undef VORNAX21_F_
}  // namespace code_entry

namespace line_entry {
#define VORNAX21_F_(...) VORNAX21_FIELD_CONST_(line_entry, __VA_ARGS__)
VORNAX21_LINE_ENTRY_FIELDS(VORNAX21_F_)
#undef VORNAX21_F_
}  // namespace line_entry

namespace calc_record {
#define VORNAX21_F_(...) VORNAX21_FIELD_CONST_(calc_record, __VA_ARGS__)
#define VORNAX21_T_(name, offset, width, count, type) \
  inline constexpr Table name{#name, offset, width, count, detail::entry_record<type>};
VORNAX21_CALC_RECORD_FIELDS(VORNAX21_F_, VORNAX21_T_)
#undef VORNAX21_F_
#undef VORNAX21_T_
}  // namespace calc_record

namespace version_block {
#define VORNAX21_F_(...) VORNAX21_FIELD_CONST_(version_block, __VA_ARGS__)
VORNAX21_VERSION_BLOCK_FIELDS(VORNAX21_F_)
#undef VORNAX21_F_
}  // namespace version_block

namespace adjustment_block {
#define VORNAX21_F_(...) VORNAX21_FIELD_CONST_(adjustment_block, __VA_ARGS__)
VORNAX21_ADJUSTMENT_BLOCK_FIELDS(VORNAX21_F_)
#undef VORNAX21_F_
}  // namespace adjustment_block

// The same fields as lists, in byte order, for code that walks a record.
#define VORNAX21_F_(...) VORNAX21_FIELD_ITEM_(code_entry, __VA_ARGS__)
inline constexpr Field code_entry_fields[] = {VORNAX21_CODE_ENTRY_FIELDS(VORNAX21_F_)};
#undef VORNAX21_F_
#define VORNAX21_F_(...) VORNAX21_FIELD_ITEM_(line_entry, __VA_ARGS__)
inline constexpr Field line_entry_fields[] = {VORNAX21_LINE_ENTRY_FIELDS(VORNAX21_F_)};
#undef VORNAX21_F_
#define VORNAX21_F_(...) VORNAX21_FIELD_ITEM_(calc_record, __VA_ARGS__)
#define VORNAX21_T_(...)
inline constexpr Field calc_record_fields[] = {VORNAX21_CALC_RECORD_FIELDS(VORNAX21_F_, VORNAX21_T_)};
#undef VORNAX21_F_
#undef VORNAX21_T_
#define VORNAX21_F_(...) VORNAX21_FIELD_ITEM_(version_block, __VA_ARGS__)
inline constexpr Field version_block_fields[] = {VORNAX21_VERSION_BLOCK_FIELDS(VORNAX21_F_)};
#undef VORNAX21_F_
#define VORNAX21_F_(...) VORNAX21_FIELD_ITEM_(adjustment_block, __VA_ARGS__)
inline constexpr Field adjustment_block_fields[] = {VORNAX21_ADJUSTMENT_BLOCK_FIELDS(VORNAX21_F_)};
#undef VORNAX21_F_

inline constexpr Table tables[] = {calc_record::code_table, calc_record::line_table};

#undef VORNAX21_FIELD_CONST_
#undef VORNAX21_FIELD_ITEM_

// The fields of one kind of record or entry.
constexpr std::span<const Field> fields_of(Record record) {
  switch (record) {
    case Record::calc_record: return calc_record_fields;
    case Record::code_entry: return code_entry_fields;
    case Record::line_entry: return line_entry_fields;
    case Record::version_block: return version_block_fields;
    case Record::adjustment_block: return adjustment_block_fields;
  }
  return {};
}

constexpr const Field* find_field(Record record, std::string_view name) {
  for (const Field& f : fields_of(record))
    if (f.name == name) return &f;
  return nullptr;
}

// Where a CalcRecord byte offset falls: the field, the table entry (1..6) or
// 0 for a field outside the tables, and the offset of the field's first byte.
struct Location {
  const Field* field;
  int entry;
  std::size_t start;
};

constexpr Location locate(std::size_t offset) {
  for (const Table& t : tables) {
    if (offset >= t.offset && offset < t.offset + std::size_t{t.entry_width} * t.count) {
      const std::size_t rel = offset - t.offset;
      const int entry = static_cast<int>(rel / t.entry_width) + 1;
      for (const Field& f : fields_of(t.entry))
        if (rel % t.entry_width < std::size_t{f.offset} + f.width) return {&f, entry, t.entry_offset(entry) + f.offset};
    }
  }
  for (const Field& f : calc_record_fields)
    if (offset >= f.offset && offset < std::size_t{f.offset} + f.width) return {&f, 0, f.offset};
  return {nullptr, 0, 0};
}

}  // namespace layout

// Meaning of a return code in words, or an empty view for a code that the
// library never writes.
constexpr std::string_view return_code_meaning(std::string_view code) {
#define VORNAX21_R_(c, name, meaning) \
  if (code == c) return meaning;
  VORNAX21_RETURN_CODES(VORNAX21_R_)
#undef VORNAX21_R_
  return {};
}

// A view of a record's bytes with access to its fields by descriptor or name.
// Table fields take the entry number, 1..6.
class RecordView {
 public:
  RecordView(void* bytes, Record record) : bytes_(static_cast<char*>(bytes)), record_(record) {}
  explicit RecordView(VORNAX21_CalcRecord& r) : RecordView(&r, Record::calc_record) {}
  explicit RecordView(VORNAX21_VersionBlock& r) : RecordView(&r, Record::version_block) {}
  explicit RecordView(VORNAX21_AdjustmentBlock& r) : RecordView(&r, Record::adjustment_block) {}

  std::span<char> bytes(const Field& f, int entry = 0) const { return {bytes_ + offset_of(f, entry), f.width}; }
  std::string_view text(const Field& f, int entry = 0) const {
    return {bytes_ + offset_of(f, entry), f.width};
  }
  std::string_view text(std::string_view name, int entry = 0) const { return text(field(name), entry); }

  // Writes `value` left-aligned and padded with spaces; longer values are an error.
  void set_text(const Field& f, std::string_view value, int entry = 0) const {
    if (value.size() > f.width) throw std::length_error(std::string(f.name) + ": value longer than its field");
    std::span<char> b = bytes(f, entry);
    std::memset(b.data(), ' ', b.size());
    std::memcpy(b.data(), value.data(), value.size());
  }

  // The digits of a numeric field as an integer (scaled by 10^scale), or
  // nothing when a byte is not a digit.
  std::optional<std::int64_t> raw_value(const Field& f, int entry = 0) const {
    std::int64_t v = 0;
    for (char c : text(f, entry)) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return v;
  }

  const Field& field(std::string_view name) const {
    const Field* f = layout::find_field(record_, name);
    if (f == nullptr) {
      for (const Table& t : layout::tables)
        if (record_ == Record::calc_record && (f = layout::find_field(t.entry, name)) != nullptr) break;
    }
    if (f == nullptr) throw std::out_of_range("no field named " + std::string(name));
    return *f;
  }

 private:
  std::size_t offset_of(const Field& f, int entry) const {
    if (!f.in_table()) return f.offset;
    const Table& t = f.record == Record::code_entry ? layout::calc_record::code_table : layout::calc_record::line_table;
    if (entry < 1 || entry > t.count) throw std::out_of_range(std::string(f.name) + ": entry outside 1..6");
    return t.entry_offset(entry) + f.offset;
  }

  char* bytes_;
  Record record_;
};

// The three records of one request, ready to be calculated.
struct Request {
  VORNAX21_CalcRecord calc;
  VORNAX21_VersionBlock version;
  VORNAX21_AdjustmentBlock adjustment;

  Request() {
    std::memset(&calc, ' ', sizeof calc);
    std::memset(&version, ' ', sizeof version);
    std::memset(&adjustment, ' ', sizeof adjustment);
  }
  RecordView record() { return RecordView(calc); }
  // Runs VORNAX21; the outcome is the return_code of `calc`.
  void calculate() { ::VORNAX21(&calc, &version, &adjustment); }
  std::string_view return_code() const { return {calc.return_code, sizeof calc.return_code}; }
};

}  // namespace vornax21

#endif  // VORNAX21_HPP
