// The exported entries: the version stamp, then the fast path for the
// requests it can prove in range and the general path for every other one.
#include <cstring>

#include "decimal/constants.hpp"
#include "driver/paths.hpp"
#include "vornax21.hpp"

namespace vornax21::driver {

void stamp_version(unsigned char* version) {
  namespace vb = layout::version_block;
  static_assert(constants::VERSION_ID.size() == vb::version_id.width);
  std::memcpy(version + vb::version_id.offset, constants::VERSION_ID.data(), vb::version_id.width);
}

namespace {

// One request after the stamp: the fast path, or, when it hands the request
// over (having written nothing), the general path.
inline void calculate(unsigned char* calc, const unsigned char* adjustment) {
  if (!calculate_fast(calc, adjustment)) [[unlikely]]
    calculate_general(calc, adjustment);
}

}  // namespace
}  // namespace vornax21::driver

extern "C" {

VORNAX21_API int32_t VORNAX21(VORNAX21_CalcRecord* calc, VORNAX21_VersionBlock* version,
                              const VORNAX21_AdjustmentBlock* adjustment) {
  if (calc == nullptr || version == nullptr || adjustment == nullptr) return VORNAX21_MISUSE;
  // Every call is stamped, whatever its outcome, before the request is looked
  // at: a plain store, since nothing of the VersionBlock is read.
  vornax21::driver::stamp_version(reinterpret_cast<unsigned char*>(version));
  vornax21::driver::calculate(reinterpret_cast<unsigned char*>(calc), reinterpret_cast<const unsigned char*>(adjustment));
  return 0;
}

VORNAX21_API int32_t VORNAX21_SETUP(void) { return 0; }

VORNAX21_API int32_t VORNAX21_batch(void* records, size_t count, size_t stride, VORNAX21_VersionBlock* version,
                                    const VORNAX21_AdjustmentBlock* adjustment) {
  if (version == nullptr || adjustment == nullptr || stride < sizeof(VORNAX21_CalcRecord) ||
      (records == nullptr && count != 0))
    return VORNAX21_MISUSE;
  if (count == 0) return 0;
  // One stamp for the whole batch: the VersionBlock comes back as count calls
  // of VORNAX21 would leave it.
  vornax21::driver::stamp_version(reinterpret_cast<unsigned char*>(version));
  auto* bytes = static_cast<unsigned char*>(records);
  const auto* factor = reinterpret_cast<const unsigned char*>(adjustment);
  for (size_t k = 0; k < count; ++k) vornax21::driver::calculate(bytes + k * stride, factor);
  return 0;
}

VORNAX21_API const char* VORNAX21_version(void) { return VORNAX21_VERSION_STRING; }

VORNAX21_API int32_t VORNAX21_version_number(void) { return VORNAX21_VERSION_NUMBER; }

}  // extern "C"
