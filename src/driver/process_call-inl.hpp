// The frame of a call on the general path: copy-in, initialisation,
// validation and dispatch, copy-back.
#pragma once

#include <cstring>

#include "driver/calculation.hpp"
#include "driver/refusal.hpp"

namespace vornax21::driver {

template <bool Traced>
void Calculation<Traced>::process_call(unsigned char* caller_record) {
  prepare_call(caller_record);
  // A refused request goes back as the initialisation left it, with the
  // refusing code: nothing the calculation wrote reaches the caller, whose
  // record gets only the cleared outputs.
  if (refused()) return write_refusal(caller_record, refusal_.data());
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
  variant_flag = rules::STARTING_FLAG;
  clear_outputs(record_);
}

}  // namespace vornax21::driver
