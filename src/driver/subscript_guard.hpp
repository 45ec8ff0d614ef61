// The subscript guard: every access to a table entry checks its index first.
#pragma once

#include <cstdint>
#include <source_location>

namespace vornax21::driver {

// Reports error 153 for `index` to the installed handler; never returns.
[[noreturn]] void report_subscript_error(const std::source_location& where);

// An index selects one of the six entries of a table, or the call stops with
// error 153 at the statement that used it.
inline void check_subscript(std::int16_t index,
                            const std::source_location& where = std::source_location::current()) {
  if (index < 1 || index > 6) [[unlikely]]
    report_subscript_error(where);
}

}  // namespace vornax21::driver
