#include "copy_baseline.hpp"

#include <cstring>

namespace vornax21::bench {

// Kept out of line, in its own file, so that it costs a real call as
// VORNAX21 does.
[[gnu::noinline]] std::int32_t copy_only(VORNAX21_CalcRecord* calc, VORNAX21_VersionBlock* version,
                                         const VORNAX21_AdjustmentBlock* adjustment) {
  if (calc == nullptr || version == nullptr || adjustment == nullptr) return -1;
  namespace vb = layout::version_block;
  std::memcpy(reinterpret_cast<char*>(version) + vb::version_id.offset, VORNAX21_CALC_VERSION_ID, vb::version_id.width);
  unsigned char work[sizeof(VORNAX21_CalcRecord)];
  std::memcpy(work, calc, sizeof work);
  asm volatile("" : : "r"(work) : "memory");  // the work copy must exist
  std::memcpy(calc, work, sizeof work);
  return 0;
}

}  // namespace vornax21::bench
