// The conformance vectors through the calculation core as compiled for
// another target (32-bit and 64-bit Windows with MinGW-w64, run under Wine):
// the proof that the core gives the same bytes there. Built and run by
// tests/cross/run.sh, outside the CMake build.
#include <cstdio>
#include <cstring>

#include "support/conformance.h"
#include "vornax21.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CONFORMANCE_DIR\n", argv[0]);
    return 2;
  }
  vornax21_vectors v;
  if (vornax21_vectors_load(&v, argv[1]) != 0) return 2;
  std::size_t mismatches = 0;
  for (std::size_t k = 0; k < v.count; ++k) {
    vornax21_case c = vornax21_vector_case(&v, k);
    const vornax21_expected want = vornax21_vector_expected(&v, k);
    const vornax21_case sent = c;
    const int result = VORNAX21(&c.calc, &c.version, &c.adjustment);
    if (result != 0 || std::memcmp(&c.calc, &want.calc, sizeof c.calc) != 0 ||
        std::memcmp(&c.version, &want.version, sizeof c.version) != 0 ||
        std::memcmp(&c.adjustment, &sent.adjustment, sizeof c.adjustment) != 0) {
      if (++mismatches <= 10) std::printf("case %zu differs\n", k);
    }
  }
  std::printf("%zu cases, %zu mismatches (sizeof(void*) %zu)\n", v.count, mismatches, sizeof(void*));
  vornax21_vectors_free(&v);
  return mismatches == 0 ? 0 : 1;
}
