// The general path, both flavours: untraced for VORNAX21, traced for the
// tools that show how a result came about.
#include "driver/calculation.hpp"

#include "calc/calculate_code_table-inl.hpp"
#include "calc/calculate_split_rate-inl.hpp"
#include "calc/compute_excess-inl.hpp"
#include "calc/entry_variants-inl.hpp"
#include "calc/split_shares-inl.hpp"
#include "driver/paths.hpp"
#include "driver/process_call-inl.hpp"
#include "trace/explain.hpp"
#include "validation/validate_and_dispatch-inl.hpp"

namespace vornax21::driver {

// Emits the member code of both flavours here, where the -inl.hpp definitions are included, and
// gives each an entry that builds a fresh call object and runs it on the caller's record.
template class Calculation<false>;
template class Calculation<true>;

// Neither stamps nor tests for null: the exported entries do both before they get here.
void calculate_general(unsigned char* calc, const unsigned char* adjustment) {
  Calculation<false> call(adjustment, nullptr);
  call.process_call(calc);
}

}  // namespace vornax21::driver

namespace vornax21::trace {

std::int32_t explain(VORNAX21_CalcRecord* calc, VORNAX21_VersionBlock* version,
                     const VORNAX21_AdjustmentBlock* adjustment, Observer& observer) {
  if (calc == nullptr || version == nullptr || adjustment == nullptr) return VORNAX21_MISUSE;
  // process_call starts after the stamp, so it is made here, once the null tests have passed.
  driver::stamp_version(reinterpret_cast<unsigned char*>(version));
  driver::Calculation<true> call(reinterpret_cast<const unsigned char*>(adjustment), &observer);
  call.process_call(reinterpret_cast<unsigned char*>(calc));
  // A refused request returns 0 too; its "90" or "91" is in the record.
  return 0;
}

}  // namespace vornax21::trace
