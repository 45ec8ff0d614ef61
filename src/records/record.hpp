// Access to the fields of a record's bytes, through the layout of vornax21.hpp.
#pragma once

#include <cstring>
#include <string_view>

#include "decimal/zoned.hpp"
#include "vornax21.hpp"

namespace vornax21::records {

using vornax21::Field;
using vornax21::Table;
namespace calc_record = vornax21::layout::calc_record;
namespace code_entry = vornax21::layout::code_entry;
namespace line_entry = vornax21::layout::line_entry;
namespace version_block = vornax21::layout::version_block;
namespace adjustment_block = vornax21::layout::adjustment_block;

inline constexpr std::size_t kCalcRecordSize = sizeof(VORNAX21_CalcRecord);
inline constexpr int kTableEntries = calc_record::code_table.count;

// One field in a record: its bytes and its description. `entry` is the table
// entry (1..6) for fields of a table entry, 0 otherwise. The small accessors
// are always inlined: only then does every compiler see the width as the
// constant it is and unroll the byte loops.
struct FieldRef {
  const unsigned char* bytes;
  const Field* field;
  int entry;

  std::size_t width() const { return field->width; }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes), field->width}; }
  [[gnu::always_inline]] bool blank() const {
    for (std::size_t i = 0; i < field->width; ++i)
      if (bytes[i] != ' ') return false;
    return true;
  }
  [[gnu::always_inline]] bool is(std::string_view literal) const { return std::memcmp(bytes, literal.data(), field->width) == 0; }
  unsigned char byte(std::size_t i) const { return bytes[i]; }
  // The numeric test and the value of a numeric field, in one reading.
  [[gnu::always_inline]] decimal::ZonedDigits digits() const { return decimal::read_zoned(bytes, field->width); }
  bool numeric() const { return digits().numeric; }
};

// A numeric field of the CalcRecord is read as the 8-byte word that ends at
// its last byte (see decimal::read_zoned): those bytes must lie in the
// record, and it has at most 10 digits. (The AdjustmentBlock's factor is read
// byte-exact, with read_zoned_exact.)
constexpr bool readable_in_words(const Field& f, std::size_t start_in_record) {
  return !f.numeric() || (start_in_record + f.width >= 8u && f.width <= 10);
}
constexpr bool every_numeric_field_readable_in_words() {
  for (const Field& f : layout::calc_record_fields)
    if (!readable_in_words(f, f.offset)) return false;
  for (const Table& t : layout::tables)
    for (const Field& f : layout::fields_of(t.entry))
      if (!readable_in_words(f, t.entry_offset(1) + f.offset)) return false;
  return true;
}
static_assert(every_numeric_field_readable_in_words());

// A table entry of a record: the entry's first byte and its number.
struct EntryRef {
  const unsigned char* base;
  int index;
  FieldRef operator[](const Field& f) const { return {base + f.offset, &f, index}; }
};

// A whole record.
struct RecordRef {
  const unsigned char* base;
  FieldRef operator[](const Field& f) const { return {base + f.offset, &f, 0}; }
  // The entry `index` of a table; the caller has checked that index is 1..6.
  EntryRef entry(const Table& t, int index) const { return {base + t.entry_offset(index), index}; }
};

}  // namespace vornax21::records
