// The exported entries and the frame of every call: version stamp, copy-in,
// initialisation, validation and dispatch, copy-back.
#include <algorithm>
#include <cstring>

#include "calc/entry_variants.hpp"
#include "calc/excess.hpp"
#include "calc/line_table.hpp"
#include "calc/split_rate.hpp"
#include "driver/calculation.hpp"
#include "driver/explain.hpp"
#include "validation/validate_and_dispatch.hpp"
#include "vornax21.h"

namespace vornax21::driver {

template <bool Traced>
void Calculation<Traced>::process_call(unsigned char* caller_record) {
  prepare_call(caller_record);
  // A refused request goes back as the initialisation left it, with the
  // refusing code: nothing the calculation wrote reaches the caller.
  if (!refusal_.empty()) {
    initialise_call(caller_record);
    std::memcpy(writable(at(return_code)), refusal_.data(), return_code.width);
  }
  std::memcpy(caller_record, record_, sizeof record_);
}

template <bool Traced>
void Calculation<Traced>::prepare_call(const unsigned char* caller_record) {
  initialise_call(caller_record);
  validate_and_dispatch();
}

// Copy-in, then the outputs and the work fields to zeros. flat_amount is not
// an output: it returns as sent unless the low-count route sets it.
template <bool Traced>
void Calculation<Traced>::initialise_call(const unsigned char* caller_record) {
  std::memcpy(record_, caller_record, sizeof record_);
  std::fill(std::begin(work_), std::end(work_), 0);
  variant_flag = '0';
  // return_code "00" and the four sums: one run of bytes up to the end of total_amount
  std::memset(writable(at(return_code)), '0', total_amount.offset + total_amount.width - return_code.offset);
  for (std::int16_t i = 1; i <= records::kTableEntries; ++i) {
    std::memset(writable(code_entry(i)[entry_amount]), '0', entry_amount.width);
    std::memset(writable(line_entry(i)[line_amount]), '0', line_amount.width);
  }
}

template class Calculation<false>;
template class Calculation<true>;

namespace {

template <bool Traced>
std::int32_t run_call(VORNAX21_CalcRecord* calc, VORNAX21_VersionBlock* version,
                      const VORNAX21_AdjustmentBlock* adjustment, trace::Observer* observer) {
  if (calc == nullptr || version == nullptr || adjustment == nullptr) return VORNAX21_MISUSE;
  // Every call is stamped, whatever its outcome, before the request is looked at.
  std::memcpy(version->version_id, VERSION_ID.data(), sizeof version->version_id);
  Calculation<Traced> call(reinterpret_cast<const unsigned char*>(adjustment), observer);
  call.process_call(reinterpret_cast<unsigned char*>(calc));
  return 0;
}

}  // namespace

std::int32_t explain(VORNAX21_CalcRecord* calc, VORNAX21_VersionBlock* version,
                     const VORNAX21_AdjustmentBlock* adjustment, trace::Observer& observer) {
  return run_call<true>(calc, version, adjustment, &observer);
}

}  // namespace vornax21::driver

extern "C" {

VORNAX21_API int32_t VORNAX21(VORNAX21_CalcRecord* calc, VORNAX21_VersionBlock* version,
                              const VORNAX21_AdjustmentBlock* adjustment) {
  return vornax21::driver::run_call<false>(calc, version, adjustment, nullptr);
}

VORNAX21_API int32_t VORNAX21_SETUP(void) { return 0; }

VORNAX21_API int32_t VORNAX21_batch(void* records, size_t count, size_t stride, VORNAX21_VersionBlock* version,
                                    const VORNAX21_AdjustmentBlock* adjustment) {
  if (version == nullptr || adjustment == nullptr || stride < sizeof(VORNAX21_CalcRecord) ||
      (records == nullptr && count != 0))
    return VORNAX21_MISUSE;
  auto* bytes = static_cast<unsigned char*>(records);
  for (size_t k = 0; k < count; ++k)
    vornax21::driver::run_call<false>(reinterpret_cast<VORNAX21_CalcRecord*>(bytes + k * stride), version,
                                      adjustment, nullptr);
  return 0;
}

VORNAX21_API const char* VORNAX21_version(void) { return VORNAX21_VERSION_STRING; }

VORNAX21_API int32_t VORNAX21_version_number(void) { return VORNAX21_VERSION_NUMBER; }

}  // extern "C"
