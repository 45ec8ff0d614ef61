#include "driver/subscript_guard.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vornax21.h"

namespace vornax21::driver {
namespace {

// As the host run-time does: one line on stderr, then the run ends.
void VORNAX21_CALL default_error_handler(int32_t error_number, const char* source_name, int32_t statement_position) {
  std::fprintf(stderr, "vornax21: run-time error %d (subscript out of range) in %s at line %d\n",
               static_cast<int>(error_number), source_name, static_cast<int>(statement_position));
  std::fflush(stderr);
  std::abort();
}

// The only process-wide setting of the library; atomic so that a host may
// install a handler while other threads calculate.
std::atomic<VORNAX21_error_handler> installed_handler{&default_error_handler};

// The file name without its folders, whichever machine compiled the library:
// "C:\src\driver\entry.cpp" from a Windows compiler, "src/driver/entry.cpp"
// from the others, and a mix from some.
const char* base_name(const char* path) {
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c)
    if (*c == '/' || *c == '\\') name = c + 1;
  return name;
}

}  // namespace

void report_subscript_error(const char* source_name, int line) {
  installed_handler.load(std::memory_order_acquire)(VORNAX21_ERROR_SUBSCRIPT, base_name(source_name),
                                                    static_cast<int32_t>(line));
  std::abort();  // a handler that returns cannot resume the call
}

}  // namespace vornax21::driver

extern "C" VORNAX21_API VORNAX21_error_handler VORNAX21_set_error_handler(VORNAX21_error_handler handler) {
  using vornax21::driver::default_error_handler;
  return vornax21::driver::installed_handler.exchange(handler != nullptr ? handler : &default_error_handler,
                                                      std::memory_order_acq_rel);
}
