// The frame of a call on the general path: copy-in, initialisation,
// validation and dispatch, copy-back.
#pragma once

#include <cstring>

#include "driver/calculation.hpp"

namespace vornax21::driver {

template <bool Traced>
void Calculation<Traced>::process_call(unsigned char* caller_record) {
  prepare_call(caller_record);
  // A refused request goes back as the initialisation left it, with the
  // refusing code: nothing the calculation wrote reaches the caller, whose
  // record gets only the cleared outputs.
  if (refused()) {
    clear_outputs(caller_record);
    std::memcpy(caller_record + return_code.offset, refusal_.data(), return_code.width);
    return;
  }
  std::memcpy(caller_record, record_, sizeof record_);
}

template <bool Traced>
void Calculation<Traced>::prepare_call(const unsigned char* caller_record) {
  initialise_call(caller_record);
  validate_and_dispatch();
}

// Copy-in, then the outputs and the work fields to zeros.
template <bool Traced>
void Calculation<Traced>::initialise_call(const unsigned char* caller_record) {
  std::memcpy(record_, caller_record, sizeof record_);
  std::memset(work_, 0, sizeof work_);
  variant_flag = '0';
  clear_outputs(record_);
}

// The outputs of a record to zeros: return_code "00" and the four sums (one
// run of bytes up to the end of total_amount), every entry_amount and
// line_amount. flat_amount is not an output: it returns as sent unless the
// low-count route sets it.
template <bool Traced>
void Calculation<Traced>::clear_outputs(unsigned char* record) {
  std::memset(record + return_code.offset, '0', total_amount.offset + total_amount.width - return_code.offset);
  for (int i = 1; i <= records::kTableEntries; ++i) {
    std::memset(record + code_table.entry_offset(i) + entry_amount.offset, '0', entry_amount.width);
    std::memset(record + line_table.entry_offset(i) + line_amount.offset, '0', line_amount.width);
  }
}

}  // namespace vornax21::driver
