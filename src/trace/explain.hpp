// The traced call, for the tools that show how a result came about. It is
// the general path of VORNAX21 with an observer attached (it never takes the
// fast path), so a request gives the same bytes as through VORNAX21 and its
// trace besides.
#pragma once

#include <cstdint>

#include "trace/trace.hpp"
#include "vornax21.h"

namespace vornax21::trace {

// As VORNAX21, telling `observer` every event of the calculation.
std::int32_t explain(VORNAX21_CalcRecord* calc, VORNAX21_VersionBlock* version,
                     const VORNAX21_AdjustmentBlock* adjustment, Observer& observer);

}  // namespace vornax21::trace
