// The floor under every call: stamp the version, copy the 500-byte record
// into a work copy and back, nothing else.
#pragma once

#include <cstdint>

#include "vornax21.hpp"

namespace vornax21::bench {

std::int32_t copy_only(VORNAX21_CalcRecord* calc, VORNAX21_VersionBlock* version,
                       const VORNAX21_AdjustmentBlock* adjustment);

}  // namespace vornax21::bench
