// The routine's process on Linux (routine_process_windows.cpp is the
// Windows twin): the child is this executable again, started with
// posix_spawn from /proc/self/exe, its channel a socket pair on descriptor
// 3, the memory it shares with the host a memfd on descriptor 4, its
// standard output and error one pipe, its standard input /dev/null.
// The executable is started anew rather than forked, so that the child
// holds nothing of the command line's state (its threads, its temporary
// outputs, its buffers) and the same code serves Windows, which cannot
// fork.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <new>

#include "batch/routine_host.hpp"

extern char** environ;

namespace vornax21::batch {

namespace {

using namespace routine_channel;
using Clock = std::chrono::steady_clock;

constexpr int kChannelFd = 3, kSharedFd = 4;

std::string reason(int error) { return std::strerror(error); }

// ---------------------------------------------------------------- the child

class SocketChannel : public ChildChannel {
 public:
  explicit SocketChannel(int fd) : fd_(fd) {}
  bool read(void* data, std::size_t size) override {
    char* at = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t n = ::recv(fd_, at, size, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool write(const void* data, std::size_t size) override {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::send(fd_, at, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

// Whether `address` lies in an executable segment of a loaded object.
bool in_code(const void* address) {
  struct Search {
    std::uintptr_t address;
    bool code = false;
  } search{reinterpret_cast<std::uintptr_t>(address)};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& p = info->dlpi_phdr[i];
          const std::uintptr_t begin = info->dlpi_addr + p.p_vaddr;
          if (p.p_type == PT_LOAD && s->address >= begin && s->address < begin + p.p_memsz) {
            s->code = (p.p_flags & PF_X) != 0;
            return 1;
          }
        }
        return 0;
      },
      &search);
  return search.code;
}

// Whether the symbol at `address` is data by its type in the library's
// symbol table (an object, thread-local or common).
bool typed_as_data(const void* address) {
  Dl_info info{};
  void* entry = nullptr;
  if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr) return false;
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  const unsigned type = ELF64_ST_TYPE(symbol->st_info);
  return type == STT_OBJECT || type == STT_TLS || type == STT_COMMON;
}

}  // namespace

int run_routine_host(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "vornax21: " << kRoutineHostCommand << child_says::kNotByHand << "\n";
    return 2;
  }
  // A routine stuck in a call ends with the command line (the signal comes
  // when the thread that started this process ends: the main thread).
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  SocketChannel channel(kChannelFd);
  // The routine's lines reach the host as they are written, not when a
  // buffer fills or the process ends (a crash would lose them).
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  const std::string path = argv[2];
  // A name without a slash would be looked for on the library path, not here.
  const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  const auto refuse = [&channel](const std::string& why) {
    say_hello(channel, kRefused, why);
    return 1;
  };
  void* library = ::dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return refuse(std::string(child_says::kCannotLoad) + ::dlerror());
  void* symbol = ::dlsym(library, "VORNAX21");
  if (symbol == nullptr) return refuse(std::string(child_says::kNoEntry));
  if (!in_code(symbol) || typed_as_data(symbol))
    return refuse(std::string(child_says::kNotCode));

  void* shared = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, kSharedFd, 0);
  if (shared == MAP_FAILED) return refuse(std::string(child_says::kCannotMapShared) + reason(errno));
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* pages = ::mmap(nullptr, GuardedRecords::kPages * page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return refuse("cannot map the records' pages: " + reason(errno));
  char* base = static_cast<char*>(pages);
  for (int k = 0; k < GuardedRecords::kPages; ++k)
    if (GuardedRecords::is_guard(k) && ::mprotect(base + k * page, page, PROT_NONE) != 0)
      return refuse(std::string(child_says::kCannotGuard) + reason(errno));
  GuardedRecords records(base, page);
  if (!say_hello(channel, kReady, "")) return 0;
  return serve(channel, *static_cast<Shared*>(shared), reinterpret_cast<Entry>(symbol), records);
}

// ---------------------------------------------------------------- the host

namespace routine_channel {

struct RoutineProcess::System {
  explicit System(RoutineOutput& shown) : shown(shown) {}
  ~System() {
    for (const int fd : {channel, output})
      if (fd >= 0) ::close(fd);
    if (shared != nullptr) ::munmap(shared, sizeof(Shared));
  }
  RoutineOutput& shown;
  pid_t pid = -1;
  int channel = -1;
  int output = -1;  // non-blocking; -1 once it ended
  Shared* shared = nullptr;
  bool reaped = false;
  int status = 0;

  // Shows what the routine has written so far.
  void drain() {
    char buffer[16384];
    while (output >= 0) {
      const ssize_t n = ::read(output, buffer, sizeof buffer);
      if (n > 0) {
        shown.take(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n == 0 || errno != EAGAIN) {
          ::close(output);
          output = -1;
        }
        return;
      }
    }
  }
  // Waits until `fd` is ready for `events` (true) or `deadline` passes
  // (false), showing the routine's output meanwhile; with `fd` -1 only
  // shows it until then.
  bool wait(int fd, short events, Clock::time_point deadline) {
    for (;;) {
      pollfd fds[2] = {{fd, events, 0}, {output, POLLIN, 0}};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const int n = ::poll(fds, output >= 0 ? 2 : 1, static_cast<int>(std::clamp<long long>(left, 0, 1000)));
      if (n < 0 && errno == EINTR) continue;
      if (fds[1].revents != 0) drain();
      if (fds[0].revents != 0) return true;
      if (Clock::now() >= deadline) return false;
    }
  }
  void reap(bool block) {
    if (reaped) return;
    int s = 0;
    pid_t r;
    do r = ::waitpid(pid, &s, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == pid || r < 0) {
      reaped = true;
      status = s;
    }
  }
  void close_channel() {
    if (channel >= 0) ::close(channel);
    channel = -1;
  }
};

RoutineProcess::RoutineProcess(const std::string& library, RoutineOutput& output)
    : system_(std::make_unique<System>(output)) {
  // What failed, with the reason it failed for: closing what is open
  // first must not change it.
  const auto failed = [&](const std::string& what, std::initializer_list<int> open = {}) {
    const int error = errno;
    for (const int fd : open)
      if (fd >= 0) ::close(fd);
    throw io::RunError(library + ": cannot start the routine's process: " + what + ": " + reason(error));
  };
  int pair[2], pipe[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) failed("socketpair");
  system_->channel = pair[0];
  if (::pipe2(pipe, O_CLOEXEC) != 0) failed("pipe", {pair[1]});
  system_->output = pipe[0];
  ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
  const int memory = ::memfd_create("vornax21-routine", MFD_CLOEXEC);
  if (memory < 0 || ::ftruncate(memory, sizeof(Shared)) != 0) failed("memfd_create", {memory, pair[1], pipe[1]});
  void* mapped = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
  if (mapped == MAP_FAILED) failed("mmap", {memory, pair[1], pipe[1]});
  system_->shared = new (mapped) Shared{};
  // The child's ends above its standard descriptors and its channel's, so
  // that each is moved (and loses close-on-exec) by a dup2 that does move it.
  const int child_channel = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10), child_output = ::fcntl(pipe[1], F_DUPFD_CLOEXEC, 10),
            child_memory = ::fcntl(memory, F_DUPFD_CLOEXEC, 10);
  if (child_channel < 0 || child_output < 0 || child_memory < 0)
    failed("dup", {child_channel, child_output, child_memory, pair[1], pipe[1], memory});
  for (const int fd : {pair[1], pipe[1], memory}) ::close(fd);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, child_output, 1);
  posix_spawn_file_actions_adddup2(&actions, child_output, 2);
  posix_spawn_file_actions_adddup2(&actions, child_channel, kChannelFd);
  posix_spawn_file_actions_adddup2(&actions, child_memory, kSharedFd);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
  // Nothing else this process was given (a pipe of the shell's) stays open
  // in the routine's.
  posix_spawn_file_actions_addclosefrom_np(&actions, kSharedFd + 1);
#endif
  std::string self = "/proc/self/exe", command = kRoutineHostCommand, path = library;
  char* argv[] = {self.data(), command.data(), path.data(), nullptr};
  const int spawned = ::posix_spawn(&system_->pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  for (const int fd : {child_channel, child_output, child_memory}) ::close(fd);
  if (spawned != 0) {
    system_->reaped = true;
    errno = spawned;
    failed("posix_spawn " + self);
  }
}

RoutineProcess::~RoutineProcess() { stop(); }

Shared& RoutineProcess::shared() { return *system_->shared; }

bool RoutineProcess::send(const void* data, std::size_t size, std::chrono::milliseconds within) {
  System& s = *system_;
  const auto deadline = Clock::now() + within;
  const char* at = static_cast<const char*>(data);
  while (size > 0 && s.channel >= 0) {
    if (!s.wait(s.channel, POLLOUT, deadline)) return false;
    const ssize_t n = ::send(s.channel, at, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return size == 0;
}

RoutineProcess::Got RoutineProcess::receive(void* data, std::size_t size, std::chrono::milliseconds within) {
  System& s = *system_;
  const auto deadline = Clock::now() + within;
  char* at = static_cast<char*>(data);
  while (size > 0) {
    if (s.channel < 0) return Got::ended;
    if (!s.wait(s.channel, POLLIN, deadline)) return Got::late;
    const ssize_t n = ::recv(s.channel, at, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Got::ended;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return Got::all;
}

RoutineProcess::Ending RoutineProcess::end(std::chrono::milliseconds within) {
  System& s = *system_;
  s.close_channel();
  const auto deadline = Clock::now() + within;
  bool stopped = false;
  for (s.reap(false); !s.reaped; s.reap(false)) {
    if (Clock::now() >= deadline) {
      ::kill(s.pid, SIGKILL);
      s.reap(true);
      stopped = true;
      break;
    }
    // The routine's last lines, while it ends (an end of file once it has).
    if (s.output >= 0) s.wait(-1, 0, std::min(deadline, Clock::now() + std::chrono::milliseconds(5)));
    else ::usleep(1000);
  }
  s.drain();
  if (stopped) return {false, not_ended_within(within)};
  if (WIFEXITED(s.status)) {
    const int code = WEXITSTATUS(s.status);
    return {code == 0, "ended its process with exit status " + std::to_string(code)};
  }
  if (WIFSIGNALED(s.status)) {
    const int number = WTERMSIG(s.status);
    const char* name = ::strsignal(number);
    return {false, "crashed (signal " + std::to_string(number) + (name != nullptr ? std::string(", ") + name : "") + ")"};
  }
  return {false, "ended its process (wait status " + std::to_string(s.status) + ")"};
}

void RoutineProcess::stop() {
  System& s = *system_;
  s.close_channel();
  if (!s.reaped) {
    ::kill(s.pid, SIGKILL);
    s.reap(true);
  }
  s.drain();
}

}  // namespace routine_channel

}  // namespace vornax21::batch
