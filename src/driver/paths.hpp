// The untraced call, for the tests and the benchmarks that run it on its
// own. Internal to the library: none of these is exported.
#pragma once

namespace vornax21::driver {

// The general path (driver/calculation.hpp): any request, exactly.
void calculate_general(unsigned char* calc, const unsigned char* adjustment);

// VersionBlock bytes 15..21 receive the version identifier; nothing else is
// read or written.
void stamp_version(unsigned char* version);

}  // namespace vornax21::driver
