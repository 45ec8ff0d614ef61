// The conformance vectors through the calculation core as compiled for
// another target (32-bit and 64-bit Windows with MinGW-w64, run under Wine):
// the proof that the core gives the same bytes there, through VORNAX21, the
// general path forced, and the fast path alone (which must give the same
// bytes or hand the request over without writing). Built and run by
// tests/cross/run.sh, outside the CMake build.
#include <cstdio>
#include <cstring>

#include "driver/paths.hpp"
#include "support/conformance.h"
#include "vornax21.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CONFORMANCE_DIR\n", argv[0]);
    return 2;
  }
  vornax21_vectors v;
  if (vornax21_vectors_load(&v, argv[1]) != 0) return 2;
  std::size_t mismatches = 0, fast = 0;
  for (std::size_t k = 0; k < v.count; ++k) {
    const vornax21_case sent = vornax21_vector_case(&v, k);
    const vornax21_expected want = vornax21_vector_expected(&v, k);
    const auto matches = [&](const vornax21_case& c) {
      return std::memcmp(&c.calc, &want.calc, sizeof c.calc) == 0 &&
             std::memcmp(&c.version, &want.version, sizeof c.version) == 0 &&
             std::memcmp(&c.adjustment, &sent.adjustment, sizeof c.adjustment) == 0;
    };
    vornax21_case library = sent, general = sent, alone = sent;
    const bool library_ok = VORNAX21(&library.calc, &library.version, &library.adjustment) == 0 && matches(library);
    vornax21::driver::stamp_version(reinterpret_cast<unsigned char*>(&general.version));
    vornax21::driver::calculate_general(reinterpret_cast<unsigned char*>(&general.calc),
                                        reinterpret_cast<const unsigned char*>(&general.adjustment));
    bool fast_ok = true;
    if (vornax21::driver::calculate_fast(reinterpret_cast<unsigned char*>(&alone.calc),
                                         reinterpret_cast<const unsigned char*>(&alone.adjustment))) {
      ++fast;
      vornax21::driver::stamp_version(reinterpret_cast<unsigned char*>(&alone.version));
      fast_ok = matches(alone);
    } else {
      fast_ok = std::memcmp(&alone, &sent, sizeof alone) == 0;
    }
    if (!library_ok || !matches(general) || !fast_ok) {
      if (++mismatches <= 10) std::printf("case %zu differs\n", k);
    }
  }
  std::printf("%zu cases, %zu mismatches, %zu on the fast path (sizeof(void*) %zu)\n", v.count, mismatches, fast,
              sizeof(void*));
  vornax21_vectors_free(&v);
  return mismatches == 0 ? 0 : 1;
}
