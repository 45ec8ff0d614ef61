// The traced calculation, for tools that show how a result came about. It is
// the general path of VORNAX21, with an observer attached; the traced call
// never takes the fast path.
#pragma once

#include <cstdint>

#include "driver/trace.hpp"
#include "vornax21.h"

namespace vornax21::driver {

// As VORNAX21, telling `observer` every event of the calculation.
std::int32_t explain(VORNAX21_CalcRecord* calc, VORNAX21_VersionBlock* version,
                     const VORNAX21_AdjustmentBlock* adjustment, trace::Observer& observer);

}  // namespace vornax21::driver
