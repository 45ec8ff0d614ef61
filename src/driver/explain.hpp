// The traced calculation, for tools that show how a result came about. It is
// the same code that VORNAX21 runs, with an observer attached.
#pragma once

#include <cstdint>

#include "driver/trace.hpp"
#include "vornax21.h"

namespace vornax21::driver {

// As VORNAX21, telling `observer` every check and every computed value.
std::int32_t explain(VORNAX21_CalcRecord* calc, VORNAX21_VersionBlock* version,
                     const VORNAX21_AdjustmentBlock* adjustment, trace::Observer& observer);

}  // namespace vornax21::driver
