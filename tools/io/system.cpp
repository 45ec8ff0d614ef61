// The machine as system.hpp describes it, on Linux (system_windows.cpp is
// the Windows twin).
#include "io/system.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace vornax21::io {

namespace {

// The value of a "Name:   123 kB" line of a /proc file, in bytes.
std::optional<std::uint64_t> proc_value(const char* file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) != 0) continue;
    std::istringstream fields(line.substr(name.size() + 1));
    std::uint64_t value = 0;
    std::string unit;
    if (!(fields >> value)) return std::nullopt;
    fields >> unit;
    return unit == "kB" ? value * 1024 : value;
  }
  return std::nullopt;
}

// A cgroup limit file holding a byte count ("max" or a huge value: none).
std::optional<std::uint64_t> limit_file(const std::string& path) {
  std::ifstream in(path);
  std::uint64_t value = 0;
  if (!(in >> value) || value >= (std::uint64_t{1} << 60)) return std::nullopt;
  return value;
}

// The least memory limit of this process's cgroup and its parents, in the
// unified hierarchy (memory.max) or the memory controller's (v1).
std::optional<std::uint64_t> cgroup_limit() {
  std::optional<std::uint64_t> least;
  const auto take = [&least](std::optional<std::uint64_t> v) {
    if (v && (!least || *v < *least)) least = v;
  };
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        for (std::string at = path;; at = at.substr(0, at.rfind('/'))) {
          take(limit_file(root + at + "/memory.max"));
          if (at.empty() || at == "/") break;
        }
      }
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      take(limit_file("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes"));
      take(limit_file("/sys/fs/cgroup/memory/memory.limit_in_bytes"));
    }
  }
  return least;
}

std::uint64_t default_stack_size() {
  pthread_attr_t attr;
  std::size_t size = 8 << 20;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

}  // namespace

Arguments::Arguments(int argc, char** argv) : values_(argv, argv + argc) {
  for (std::string& value : values_) pointers_.push_back(value.data());
  pointers_.push_back(nullptr);
}

unsigned core_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

MemoryRoom memory_room() {
  MemoryRoom room;
  if (const auto available = proc_value("/proc/meminfo", "MemAvailable")) room.memory = *available;
  if (const auto limit = cgroup_limit(); limit && *limit < room.memory) {
    room.memory = *limit;
    room.memory_limit = "the cgroup's memory limit";
  }
  struct rlimit as{};
  if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    const std::uint64_t mapped = proc_value("/proc/self/status", "VmSize").value_or(0);
    room.address_space = as.rlim_cur > mapped ? as.rlim_cur - mapped : 0;
    // A thread's stack, and the heap arena the C library may reserve for it.
    room.per_thread = default_stack_size() + (std::uint64_t{64} << 20);
  }
  return room;
}

}  // namespace vornax21::io
