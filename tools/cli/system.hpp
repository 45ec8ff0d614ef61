// What the machine gives the command line: its cores and the memory this
// process may use. The operating-system calls for them are here only.
#pragma once

#include <cstdint>
#include <string>

namespace vornax21::cli {

// The cores this process may run on (at least 1).
unsigned core_count();

// The memory this process may use, from the least of: the memory the
// system has available, the cgroup's memory.max (memory.limit_in_bytes),
// and the address space left under RLIMIT_AS (ulimit -v).
struct MemoryRoom {
  std::uint64_t memory = UINT64_MAX;         // available memory and the cgroup's limit
  std::uint64_t address_space = UINT64_MAX;  // RLIMIT_AS less what the process already maps
  std::uint64_t per_thread = 0;              // address space a thread takes (its stack, its heap arena)
  std::string memory_limit = "available memory";
  // The room with `threads` more threads running, and what limits it.
  std::uint64_t with_threads(unsigned threads) const;
  std::string limit(unsigned threads) const;
};
MemoryRoom memory_room();

}  // namespace vornax21::cli
