// What the machine gives the command line: its arguments, its cores and
// the memory this process may use. The operating-system calls for them are
// in system.cpp (Linux) and system_windows.cpp only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vornax21::io {

// The command line's arguments as UTF-8, argv[0] first: main's own on
// POSIX; on Windows the process's UTF-16 command line (GetCommandLineW),
// since main's are in the ANSI code page and lose what it cannot write.
class Arguments {
 public:
  Arguments(int argc, char** argv);
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  int argc() const { return static_cast<int>(pointers_.size()) - 1; }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> values_;
  std::vector<char*> pointers_;  // into values_, then a null pointer
};

// The cores this process may run on (at least 1).
unsigned core_count();

// The memory this process may use, from the least of: the memory the
// system has available, the cgroup's memory.max (memory.limit_in_bytes) or
// on Windows the job object's memory limit, and the address space left
// under RLIMIT_AS (ulimit -v) or on Windows the process's free address
// space (what bounds a 32-bit process).
struct MemoryRoom {
  std::uint64_t memory = UINT64_MAX;         // available memory and the cgroup's limit
  std::uint64_t address_space = UINT64_MAX;  // RLIMIT_AS less what the process already maps
  std::uint64_t per_thread = 0;              // address space a thread takes (its stack, its heap arena)
  std::string memory_limit = "available memory";
  std::string address_space_limit = "RLIMIT_AS, ulimit -v";
  // The room with `threads` more threads running, and what limits it.
  std::uint64_t with_threads(unsigned threads) const {
    return std::min(memory, address_space_left(threads));
  }
  std::string limit(unsigned threads) const {
    return address_space_left(threads) < memory ? address_space_limit : memory_limit;
  }

 private:
  std::uint64_t address_space_left(unsigned threads) const {
    const std::uint64_t taken = per_thread * threads;
    return address_space > taken ? address_space - taken : 0;
  }
};
MemoryRoom memory_room();

}  // namespace vornax21::io
