// What a refused request ("90", "91") gets back, on either path: the record
// as the caller sent it with its outputs cleared and the refusing code.
// Nothing calculated before the refusal reaches the caller.
#pragma once

#include <cstring>

#include "records/record.hpp"

namespace vornax21::driver {

// The outputs of a record to zeros: return_code "00" and the four sums (one
// run of bytes up to the end of total_amount), every entry_amount and
// line_amount. flat_amount is not an output: it returns as sent unless the
// low-count route sets it; nor are the line counts, which only the
// calculation cleans.
[[gnu::always_inline]] inline void clear_outputs(unsigned char* record) {
  namespace cr = records::calc_record;
  std::memset(record + cr::return_code.offset, '0',
              cr::total_amount.offset + cr::total_amount.width - cr::return_code.offset);
  for (int i = 1; i <= records::kTableEntries; ++i) {
    std::memset(record + cr::code_table.entry_offset(i) + records::code_entry::entry_amount.offset, '0',
                records::code_entry::entry_amount.width);
    std::memset(record + cr::line_table.entry_offset(i) + records::line_entry::line_amount.offset, '0',
                records::line_entry::line_amount.width);
  }
}

// The caller's record of a refused request: its outputs cleared, then the
// code (two characters).
[[gnu::always_inline]] inline void write_refusal(unsigned char* record, const char* code) {
  clear_outputs(record);
  std::memcpy(record + records::calc_record::return_code.offset, code, records::calc_record::return_code.width);
}

}  // namespace vornax21::driver
