// Access to the fields of a record's bytes, through the layout of vornax21.hpp.
#pragma once

#include <cstring>
#include <string_view>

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
// entry (1..6) for fields of a table entry, 0 otherwise.
struct FieldRef {
  const unsigned char* bytes;
  const Field* field;
  int entry;

  std::size_t width() const { return field->width; }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes), field->width}; }
  bool blank() const {
    for (std::size_t i = 0; i < field->width; ++i)
      if (bytes[i] != ' ') return false;
    return true;
  }
  bool is(std::string_view literal) const { return std::memcmp(bytes, literal.data(), field->width) == 0; }
  unsigned char byte(std::size_t i) const { return bytes[i]; }
};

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
