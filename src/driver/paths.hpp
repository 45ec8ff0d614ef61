// The two paths of the untraced call. VORNAX21 takes the fast path and, when
// it hands a request over, the general one; the tests, the benchmarks and the
// equivalence fuzzer also call each on its own, to hold one against the
// other. Internal to the library: none of these is exported.
#pragma once

namespace vornax21::driver {

// The fast path (driver/fast_path.cpp), for requests that are provably in
// range and the refusals whose code it can prove: true when it calculated or
// refused the request (the CalcRecord holds the result), false when it
// handed the request over without writing a byte.
bool calculate_fast(unsigned char* calc, const unsigned char* adjustment);

// The general path (driver/calculation.hpp): any request, exactly.
void calculate_general(unsigned char* calc, const unsigned char* adjustment);

// VersionBlock bytes 15..21 receive the version identifier; nothing else is
// read or written.
void stamp_version(unsigned char* version);

}  // namespace vornax21::driver
