// The machine as system.hpp describes it, on Windows (system.cpp is the
// Linux twin): the command line in UTF-16, the processors of the process's
// affinity mask, the memory from GlobalMemoryStatusEx and the job object's
// limits.
#include <windows.h>
#include <shellapi.h>

#include <bit>
#include <thread>

#include "io/system.hpp"
#include "io/text_windows.hpp"

namespace vornax21::io {

Arguments::Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    for (int i = 0; i < count; ++i) values_.push_back(narrow(wide[i]));
    LocalFree(wide);
  } else {
    values_.assign(argv, argv + argc);
  }
  for (std::string& value : values_) pointers_.push_back(value.data());
  pointers_.push_back(nullptr);
}

unsigned core_count() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  return std::max(1u, std::thread::hardware_concurrency());
}

MemoryRoom memory_room() {
  MemoryRoom room;
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) {
    room.memory = status.ullAvailPhys;
    // What is left of the process's own address space: 2 GB or 4 GB at
    // most for a 32-bit process, less what it has reserved already.
    room.address_space = status.ullAvailVirtual;
  }
  room.address_space_limit = "the process's free address space";
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
  if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr)) {
    std::uint64_t limit = UINT64_MAX;
    if ((job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0) limit = job.ProcessMemoryLimit;
    if ((job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0)
      limit = std::min<std::uint64_t>(limit, job.JobMemoryLimit);
    if (limit < room.memory) {
      room.memory = limit;
      room.memory_limit = "the job object's memory limit";
    }
  }
  // A thread reserves the stack size the program's header gives; the heap
  // has no arena per thread.
  const auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  room.per_thread = nt->OptionalHeader.SizeOfStackReserve;
  return room;
}

}  // namespace vornax21::io
