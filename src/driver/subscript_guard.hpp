// The subscript guard: every access to a table entry checks its index first.
#pragma once

#include <cstdint>

namespace vornax21::driver {

// Reports error 153 to the installed handler, with the source file and line
// of the statement that used the index; never returns.
[[noreturn]] void report_subscript_error(const char* source_name, int line);

// An index selects one of the six entries of a table, or the call stops with
// error 153 at the statement that used it (the defaults take the caller's
// position).
inline void check_subscript(std::int16_t index, const char* source_name = __builtin_FILE(),
                            int line = __builtin_LINE()) {
  if (index < 1 || index > 6) [[unlikely]]
    report_subscript_error(source_name, line);
}

}  // namespace vornax21::driver
