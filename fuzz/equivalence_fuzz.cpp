// libFuzzer target: the fast path against the general path on the same bytes.
//
// An input is a CalcRecord, a VersionBlock and an AdjustmentBlock back to
// back, each record between guard bytes (record_frame.hpp). The target
// fails when
//  - the fast path takes the request and any byte of the three records (or of
//    the guards around them) differs from what the general path gives;
//  - the fast path hands the request over and has written any byte;
//  - VORNAX21, which takes one of the two, differs from the general path in
//    any byte, or returns anything but 0.
// At exit it says on stderr how many inputs the fast path took and how many
// of those it refused ("90", "91"), so that a run shows both were exercised
// (seed it with the conformance vectors: fuzz/README.md).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/paths.hpp"
#include "record_frame.hpp"
#include "vornax21.hpp"
#include "vornax21.h"

namespace {

using namespace vornax21::fuzzing;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "equivalence_fuzz: %s\n", what);
  std::abort();
}

struct Tally {
  std::uint64_t inputs = 0, fast = 0, refused = 0;
  ~Tally() {
    if (inputs > 0)
      std::fprintf(stderr, "equivalence_fuzz: the fast path took %llu of %llu inputs, and refused %llu of them\n",
                   static_cast<unsigned long long>(fast), static_cast<unsigned long long>(inputs),
                   static_cast<unsigned long long>(refused));
  }
};
Tally tally;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input input(data, size);
  ++tally.inputs;

  const Frame sent(input);
  Frame general(input);
  vornax21::driver::stamp_version(general.version());
  vornax21::driver::calculate_general(general.calc(), general.adjustment());

  Frame fast(input);
  if (vornax21::driver::calculate_fast(fast.calc(), fast.adjustment())) {
    ++tally.fast;
    vornax21::driver::stamp_version(fast.version());
    if (!(fast == general)) fail("the fast path and the general path give different bytes");
    const unsigned char* code = fast.calc() + vornax21::layout::calc_record::return_code.offset;
    if (code[0] == '9' && (code[1] == '0' || code[1] == '1')) ++tally.refused;
  } else if (!(fast == sent)) {
    fail("the fast path wrote bytes before it handed the request over");
  }

  Frame library(input);
  if (library.call() != 0) fail("VORNAX21 did not return 0");
  if (!(library == general)) fail("VORNAX21 and the general path give different bytes");
  return 0;
}
