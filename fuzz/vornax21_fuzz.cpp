// libFuzzer target: VORNAX21 on arbitrary records.
//
// An input is a CalcRecord, a VersionBlock and an AdjustmentBlock back to
// back (541 bytes, as the conformance cases); a shorter input is padded with
// spaces, a longer one cut. Beyond "no crash", every call must keep these:
//  - no byte outside CalcRecord and VersionBlock bytes 15..21 is written
//    (guard bytes surround each record), the AdjustmentBlock is not written;
//  - every input and not-used byte of the CalcRecord comes back as sent;
//  - the result is 0 and the return code is one of the documented codes;
//  - every output amount and count holds digits only, and a refused request
//    ("90", "91") comes back with all of them zeros;
//  - a second call on the same input gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "record_frame.hpp"
#include "vornax21.hpp"

namespace {

namespace vb = vornax21::layout::version_block;
using vornax21::Encoding;
using vornax21::Field;
using vornax21::Role;

using namespace vornax21::fuzzing;

[[noreturn]] void fail(const char* what, std::string_view field = {}, int entry = 0) {
  std::fprintf(stderr, "vornax21_fuzz: %s", what);
  if (!field.empty()) std::fprintf(stderr, " (%.*s, entry %d)", static_cast<int>(field.size()), field.data(), entry);
  std::fprintf(stderr, "\n");
  std::abort();
}

bool known_return_code(std::string_view code) {
#define VORNAX21_R_(c, name, meaning) \
  if (code == c) return true;
  VORNAX21_RETURN_CODES(VORNAX21_R_)
#undef VORNAX21_R_
  return false;
}

bool all_of(const unsigned char* p, std::size_t n, bool (*test)(unsigned char)) {
  for (std::size_t i = 0; i < n; ++i)
    if (!test(p[i])) return false;
  return true;
}
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool zero(unsigned char c) { return c == '0'; }

// One field of the CalcRecord as sent and as returned.
void check_field(const Field& f, int entry, std::size_t start, const unsigned char* sent, const unsigned char* got,
                 bool refused) {
  const bool same = std::memcmp(sent + start, got + start, f.width) == 0;
  if ((f.role == Role::INPUT || f.role == Role::NOT_USED) && !same) fail("an input or not-used field changed", f.name, entry);
  if (f.role == Role::OUTPUT && f.numeric()) {
    if (!all_of(got + start, f.width, digit)) fail("an output field holds a byte other than a digit", f.name, entry);
    if (refused && !all_of(got + start, f.width, zero)) fail("a refused request has an output that is not zero", f.name, entry);
  }
}

void check_calc_record(const unsigned char* sent, const unsigned char* got) {
  namespace cr = vornax21::layout::calc_record;
  const std::string_view code(reinterpret_cast<const char*>(got) + cr::return_code.offset, cr::return_code.width);
  if (!known_return_code(code)) fail("undocumented return code", cr::return_code.name);
  const bool refused = code == "90" || code == "91";
  for (const Field& f : vornax21::layout::calc_record_fields) check_field(f, 0, f.offset, sent, got, refused);
  for (const vornax21::Table& t : vornax21::layout::tables)
    for (int i = 1; i <= t.count; ++i)
      for (const Field& f : vornax21::layout::fields_of(t.entry))
        check_field(f, i, t.entry_offset(i) + f.offset, sent, got, refused);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input in(data, size);
  const unsigned char* input = in.bytes;

  Frame first(in);
  if (first.call() != 0) fail("VORNAX21 did not return 0");
  if (!first.guards_intact()) fail("a byte outside the records was written");
  if (std::memcmp(first.adjustment(), input + kCalc + kVersion, kAdjustment) != 0) fail("the AdjustmentBlock was written");
  if (std::memcmp(first.version(), input + kCalc, vb::version_id.offset) != 0 ||
      std::memcmp(first.version() + vb::version_id.offset, VORNAX21_CALC_VERSION_ID, vb::version_id.width) != 0)
    fail("the VersionBlock is not the sent one with the version stamped");
  check_calc_record(input, first.calc());

  Frame second(in);
  second.call();
  if (!(first == second)) fail("two calls on the same input differ");
  return 0;
}
