// The fast path's bounds checked with the inputs the tests fast_path_bounds.*
// give (-D MAX_FACTOR, ADJUSTED_SHARE_RAW, FIXED_SHARE_RAW), each as built
// when not given: compiled, never linked. With an input changed past what the
// bounds allow, the compile must fail at the assertion of the bound it breaks.
#include "driver/fast_path_bounds.hpp"

namespace bounds = vornax21::driver::bounds;
namespace constants = vornax21::constants;

#ifndef MAX_FACTOR
#define MAX_FACTOR bounds::kMaxFactor
#endif
#ifndef ADJUSTED_SHARE_RAW
#define ADJUSTED_SHARE_RAW constants::raw(constants::ADJUSTED_SHARE)
#endif
#ifndef FIXED_SHARE_RAW
#define FIXED_SHARE_RAW constants::raw(constants::FIXED_SHARE)
#endif

static_assert(bounds::ShareBounds<MAX_FACTOR, ADJUSTED_SHARE_RAW, FIXED_SHARE_RAW>::proven);
