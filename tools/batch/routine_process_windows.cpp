// The routine's process on Windows (routine_process.cpp is the Linux
// twin): the child is this executable again (GetModuleFileNameW), started
// with CreateProcessW; its channel is a named pipe, the memory it shares
// with the host a file mapping backed by the paging file, its standard
// output and error a second named pipe, its standard input NUL. The host's
// ends of the pipes are overlapped, so that it can wait on the channel,
// the routine's output and the clock at once. The child is put in a job
// object that ends it when the command line ends, however that ends.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "batch/routine_host.hpp"
#include "io/text_windows.hpp"

namespace vornax21::batch {

using io::system_message;
using io::widen;

namespace {

using namespace routine_channel;
using Clock = std::chrono::steady_clock;

std::string last_error() { return system_message(GetLastError()); }

// ---------------------------------------------------------------- the child

class PipeChannel : public ChildChannel {
 public:
  explicit PipeChannel(HANDLE pipe) : pipe_(pipe) {}
  bool read(void* data, std::size_t size) override {
    char* at = static_cast<char*>(data);
    while (size > 0) {
      DWORD n = 0;
      if (!ReadFile(pipe_, at, static_cast<DWORD>(size), &n, nullptr) || n == 0) return false;
      at += n;
      size -= n;
    }
    return true;
  }
  bool write(const void* data, std::size_t size) override {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
      DWORD n = 0;
      if (!WriteFile(pipe_, at, static_cast<DWORD>(size), &n, nullptr) || n == 0) return false;
      at += n;
      size -= n;
    }
    return true;
  }

 private:
  HANDLE pipe_;
};

// A fault that nothing in the routine handles ends its process at once,
// with the exception's code as the exit status: no error box, no debugger.
LONG WINAPI end_on_fault(EXCEPTION_POINTERS* fault) {
  TerminateProcess(GetCurrentProcess(), fault->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

HANDLE handle_argument(const char* text) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(text, nullptr, 10)));
}

// An argument as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

std::wstring this_executable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) throw io::RunError("cannot find this program's own file: " + last_error());
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(2 * path.size());
  }
}

}  // namespace

int run_routine_host(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "vornax21: " << kRoutineHostCommand << child_says::kNotByHand << "\n";
    return 2;
  }
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(end_on_fault);
  PipeChannel channel(handle_argument(argv[2]));
  // The routine's lines reach the host as they are written, not when a
  // buffer fills or the process ends (a crash would lose them).
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const auto refuse = [&channel](const std::string& why) {
    say_hello(channel, kRefused, why);
    return 1;
  };
  void* shared = MapViewOfFile(handle_argument(argv[3]), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Shared));
  if (shared == nullptr) return refuse(std::string(child_says::kCannotMapShared) + last_error());

  // A name without a folder is the file in the current folder, not one on
  // the DLL search path.
  const std::string path = argv[4];
  const bool bare = path.find_first_of("\\/:") == std::string::npos;
  const HMODULE library = LoadLibraryW(widen(bare ? ".\\" + path : path).c_str());
  if (library == nullptr) return refuse(std::string(child_says::kCannotLoad) + last_error());
  void* symbol = reinterpret_cast<void*>(GetProcAddress(library, "VORNAX21"));
  if (symbol == nullptr) return refuse(std::string(child_says::kNoEntry));
  MEMORY_BASIC_INFORMATION where{};
  constexpr DWORD kCode = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  if (VirtualQuery(symbol, &where, sizeof where) == 0 || (where.Protect & kCode) == 0)
    return refuse(std::string(child_says::kNotCode));

  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const std::size_t page = system.dwPageSize;
  auto* base = static_cast<char*>(
      VirtualAlloc(nullptr, GuardedRecords::kPages * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (base == nullptr) return refuse("cannot allocate the records' pages: " + last_error());
  for (int k = 0; k < GuardedRecords::kPages; ++k) {
    DWORD before = 0;
    if (GuardedRecords::is_guard(k) && !VirtualProtect(base + k * page, page, PAGE_NOACCESS, &before))
      return refuse(std::string(child_says::kCannotGuard) + last_error());
  }
  GuardedRecords records(base, page);
  if (!say_hello(channel, kReady, "")) return 0;
  return serve(channel, *static_cast<Shared*>(shared), reinterpret_cast<Entry>(symbol), records);
}

// ---------------------------------------------------------------- the host

namespace routine_channel {

struct RoutineProcess::System {
  explicit System(RoutineOutput& shown) : shown(shown) {}
  RoutineOutput& shown;
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  HANDLE channel = INVALID_HANDLE_VALUE;  // the host's end, overlapped
  HANDLE output = INVALID_HANDLE_VALUE;   // the host's end, overlapped; closed once it ended
  HANDLE mapping = nullptr;
  Shared* shared = nullptr;
  OVERLAPPED channel_io{}, output_io{};
  bool output_pending = false;
  bool exited = false;
  DWORD exit_code = 0;
  char buffer[16384];

  ~System() {
    if (output_pending) {
      CancelIoEx(output, &output_io);
      DWORD n = 0;
      GetOverlappedResult(output, &output_io, &n, TRUE);
    }
    for (HANDLE h : {channel, output})
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (shared != nullptr) UnmapViewOfFile(shared);
    for (HANDLE h : {mapping, process, job, channel_io.hEvent, output_io.hEvent})
      if (h != nullptr) CloseHandle(h);
  }

  void close_output() {
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    output = INVALID_HANDLE_VALUE;
    output_pending = false;
  }
  // Reads the routine's output until a read has to wait (its event is then
  // set when it completes) or the output has ended.
  void read_output() {
    while (output != INVALID_HANDLE_VALUE && !output_pending) {
      DWORD n = 0;
      if (ReadFile(output, buffer, sizeof buffer, nullptr, &output_io) || GetLastError() == ERROR_IO_PENDING) {
        output_pending = true;
        if (!HasOverlappedIoCompleted(&output_io)) return;
      }
      if (!output_pending) return close_output();  // every writer is gone
      output_pending = false;
      if (!GetOverlappedResult(output, &output_io, &n, FALSE)) return close_output();
      shown.take(buffer, n);
    }
  }
  // The pending read of the output, once its event is set.
  void output_ready() {
    DWORD n = 0;
    output_pending = false;
    if (!GetOverlappedResult(output, &output_io, &n, FALSE)) return close_output();
    shown.take(buffer, n);
    read_output();
  }
  // Waits until `event` is set (true) or `deadline` passes (false), showing
  // the routine's output meanwhile; with no event only shows it until then.
  bool wait(HANDLE event, Clock::time_point deadline) {
    for (;;) {
      HANDLE events[2];
      DWORD count = 0;
      if (event != nullptr) events[count++] = event;
      const bool reading = output_pending;
      if (reading) events[count++] = output_io.hEvent;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const DWORD ms = static_cast<DWORD>(std::clamp<long long>(left, 0, 1000));
      const DWORD got = count == 0 ? (Sleep(ms), WAIT_TIMEOUT) : WaitForMultipleObjects(count, events, FALSE, ms);
      if (event != nullptr && got == WAIT_OBJECT_0) return true;
      if (reading && got == WAIT_OBJECT_0 + count - 1) output_ready();
      if (got == WAIT_TIMEOUT && Clock::now() >= deadline) return false;
      if (got == WAIT_FAILED) return false;
    }
  }
  // The outcome of an overlapped transfer on the channel, waited for until
  // `deadline`; false when the other end is gone, `late` when it took too
  // long (the transfer is then cancelled, what it did kept).
  bool channel_transfer(bool started, DWORD& n, Clock::time_point deadline, bool& late) {
    n = 0;
    late = false;
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    if (!wait(channel_io.hEvent, deadline)) {
      CancelIoEx(channel, &channel_io);
      late = true;
    }
    return GetOverlappedResult(channel, &channel_io, &n, TRUE) != 0 || (late && n > 0);
  }
  bool reap(DWORD ms) {
    if (exited) return true;
    if (WaitForSingleObject(process, ms) != WAIT_OBJECT_0) return false;
    GetExitCodeProcess(process, &exit_code);
    exited = true;
    return true;
  }
  void close_channel() {
    if (channel != INVALID_HANDLE_VALUE) CloseHandle(channel);
    channel = INVALID_HANDLE_VALUE;
  }
  // After the child has ended: what it wrote last, unless another process
  // still holds its output.
  void drain() {
    read_output();
    for (int k = 0; k < 20 && output_pending; ++k) wait(nullptr, Clock::now() + std::chrono::milliseconds(5));
  }
};

namespace {

// A named pipe between this process (its overlapped server end) and the
// child (`client`, inheritable, opened for `client_access`).
HANDLE make_pipe(DWORD direction, DWORD client_access, HANDLE& client) {
  static std::atomic<unsigned> serial{0};
  const std::wstring name = L"\\\\.\\pipe\\vornax21-routine-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(serial++);
  const HANDLE server = CreateNamedPipeW(name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) return server;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  client = CreateFileW(name.c_str(), client_access, 0, &inherited, OPEN_EXISTING, 0, nullptr);
  if (client == INVALID_HANDLE_VALUE) {
    CloseHandle(server);
    return INVALID_HANDLE_VALUE;
  }
  return server;
}

}  // namespace

RoutineProcess::RoutineProcess(const std::string& library, RoutineOutput& output)
    : system_(std::make_unique<System>(output)) {
  System& s = *system_;
  // What failed, with the reason it failed for: closing what is open
  // first must not change it.
  const auto failed = [&](const std::string& what, std::initializer_list<HANDLE> open = {}) {
    const DWORD error = GetLastError();
    for (HANDLE h : open)
      if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    throw io::RunError(library + ": cannot start the routine's process: " + what + ": " + system_message(error));
  };
  s.channel_io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  s.output_io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (s.channel_io.hEvent == nullptr || s.output_io.hEvent == nullptr) failed("CreateEvent");
  // The child's ends are inheritable only until it has been started, and
  // closed here then: no other child gets them.
  HANDLE child_channel = INVALID_HANDLE_VALUE, child_output = INVALID_HANDLE_VALUE, child_mapping = nullptr;
  s.channel = make_pipe(PIPE_ACCESS_DUPLEX, GENERIC_READ | GENERIC_WRITE, child_channel);
  if (s.channel == INVALID_HANDLE_VALUE) failed("CreateNamedPipe");
  s.output = make_pipe(PIPE_ACCESS_INBOUND, GENERIC_WRITE, child_output);
  if (s.output == INVALID_HANDLE_VALUE) failed("CreateNamedPipe", {child_channel});
  s.mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Shared), nullptr);
  if (s.mapping == nullptr ||
      !DuplicateHandle(GetCurrentProcess(), s.mapping, GetCurrentProcess(), &child_mapping, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    failed("CreateFileMapping", {child_channel, child_output});
  void* view = MapViewOfFile(s.mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Shared));
  if (view == nullptr) failed("MapViewOfFile", {child_channel, child_output, child_mapping});
  s.shared = new (view) Shared{};
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE nothing =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
  if (nothing == INVALID_HANDLE_VALUE) failed("open NUL", {child_channel, child_output, child_mapping});
  const auto close_child_ends = [&] {
    for (HANDLE h : {child_channel, child_output, child_mapping, nothing}) CloseHandle(h);
  };

  const std::wstring self = this_executable();
  std::wstring command = quoted(self) + L" " + widen(kRoutineHostCommand) + L" " +
                         std::to_wstring(reinterpret_cast<std::uintptr_t>(child_channel)) + L" " +
                         std::to_wstring(reinterpret_cast<std::uintptr_t>(child_mapping)) + L" " + quoted(widen(library));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = child_output;
  startup.hStdError = child_output;
  PROCESS_INFORMATION started{};
  const bool ok = CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                 nullptr, &startup, &started) != 0;
  if (!ok) failed("CreateProcess", {child_channel, child_output, child_mapping, nothing});
  close_child_ends();
  s.process = started.hProcess;
  // Ended with the command line: the job is closed with this process.
  s.job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (s.job != nullptr)
    if (!SetInformationJobObject(s.job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(s.job, s.process)) {
      CloseHandle(s.job);
      s.job = nullptr;
    }
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  s.read_output();
}

RoutineProcess::~RoutineProcess() { stop(); }

Shared& RoutineProcess::shared() { return *system_->shared; }

bool RoutineProcess::send(const void* data, std::size_t size, std::chrono::milliseconds within) {
  System& s = *system_;
  const auto deadline = Clock::now() + within;
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    if (s.channel == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    bool late = false;
    const bool started = WriteFile(s.channel, at, static_cast<DWORD>(size), nullptr, &s.channel_io) != 0;
    if (!s.channel_transfer(started, n, deadline, late) || late) return false;
    at += n;
    size -= n;
  }
  return true;
}

RoutineProcess::Got RoutineProcess::receive(void* data, std::size_t size, std::chrono::milliseconds within) {
  System& s = *system_;
  const auto deadline = Clock::now() + within;
  char* at = static_cast<char*>(data);
  while (size > 0) {
    if (s.channel == INVALID_HANDLE_VALUE) return Got::ended;
    DWORD n = 0;
    bool late = false;
    const bool started = ReadFile(s.channel, at, static_cast<DWORD>(size), nullptr, &s.channel_io) != 0;
    const bool got = s.channel_transfer(started, n, deadline, late);
    at += n;
    size -= n;
    if (size == 0) break;
    if (late) return Got::late;
    if (!got || n == 0) return Got::ended;
  }
  return Got::all;
}

RoutineProcess::Ending RoutineProcess::end(std::chrono::milliseconds within) {
  System& s = *system_;
  s.close_channel();
  const auto deadline = Clock::now() + within;
  bool stopped = false;
  while (!s.reap(0)) {
    if (Clock::now() >= deadline) {
      TerminateProcess(s.process, ERROR_TIMEOUT);
      s.reap(INFINITE);
      stopped = true;
      break;
    }
    HANDLE events[2] = {s.process, s.output_io.hEvent};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const DWORD got = WaitForMultipleObjects(s.output_pending ? 2 : 1, events, FALSE,
                                             static_cast<DWORD>(std::clamp<long long>(left, 0, 1000)));
    if (got == WAIT_OBJECT_0 + 1) s.output_ready();
  }
  s.drain();
  if (stopped) return {false, not_ended_within(within)};
  const DWORD code = s.exit_code;
  if (code < 0x80000000u) return {code == 0, "ended its process with exit status " + std::to_string(code)};
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  const char* name = code == 0xC0000005u   ? ", an access violation"
                     : code == 0xC00000FDu ? ", a stack overflow"
                     : code == 0xC000001Du ? ", an illegal instruction"
                     : code == 0xC0000094u ? ", an integer division by zero"
                     : code == 0xC0000409u ? ", a stack buffer overrun"
                     : code == 0xC0000374u ? ", a corrupted heap"
                     : code == 0x80000003u ? ", a breakpoint"
                                           : "";
  return {false, std::string("crashed (exception ") + hex + name + ")"};
}

void RoutineProcess::stop() {
  System& s = *system_;
  s.close_channel();
  if (s.process != nullptr && !s.reap(0)) {
    TerminateProcess(s.process, ERROR_TIMEOUT);
    s.reap(INFINITE);
  }
  s.drain();
}

}  // namespace routine_channel

}  // namespace vornax21::batch
