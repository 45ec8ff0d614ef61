// The subscript guard: every access to a table entry checks its index first.
#pragma once

#include <cstdint>

namespace vornax21::driver {

// The statement that uses a table index: its source file and line, taken
// where the access is written.
struct StatementPosition {
  const char* source_name;
  int line;
};

#define VORNAX21_HERE \
  ::vornax21::driver::StatementPosition { __builtin_FILE(), __builtin_LINE() }

// Reports error 153 to the installed handler; never returns.
[[noreturn]] void report_subscript_error(StatementPosition where);

// An index selects one of the six entries of a table, or the call stops with
// error 153 at the statement that used it.
inline void check_subscript(std::int16_t index, StatementPosition where = VORNAX21_HERE) {
  if (index < 1 || index > 6) [[unlikely]]
    report_subscript_error(where);
}

}  // namespace vornax21::driver
