/*
 * Reads inputs whole and replaces an output file only once it is finished. An Output's constructor
 * settles on stdout, an existing device or pipe, or a temporary file beside the target; write()
 * then serves them all through one descriptor, and commit() renames the temporary file. A static
 * table shares the temporary paths with the signal handler. Callers must commit() after the last
 * write, or the destructor discards the temporary file.
 */
#include "io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace vornax21::cli {

namespace {

std::string errno_text() { return std::strerror(errno); }

// Temporary files in progress, removed by the signal handler. Plain arrays:
// a handler may only call async-signal-safe functions.
constexpr int kMaxTemps = 4;
// An entry means something only while its temp_used flag is set.
char temp_paths[kMaxTemps][4096];
std::atomic<bool> temp_used[kMaxTemps];

extern "C" void remove_temps_and_exit(int signal_number) {
  for (int i = 0; i < kMaxTemps; ++i)
    if (temp_used[i].load()) ::unlink(temp_paths[i]);
  // Restoring the default action and raising the signal again ends the process by that signal, so
  // its parent sees the real cause.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void install_handlers_once() {
  static const bool installed = [] {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, remove_temps_and_exit);
    return true;
  }();
  (void)installed;
}

int register_temp(const std::string& path) {
  // The terminating null must fit too: 4095 characters pass, 4096 do not. On -1 the output still
  // works but is not removed on a signal.
  if (path.size() >= sizeof temp_paths[0]) return -1;
  for (int i = 0; i < kMaxTemps; ++i) {
    if (!temp_used[i].load()) {
      // The path is copied before the flag is set; the other way round, a signal in between could
      // unlink a half-written name.
      std::memcpy(temp_paths[i], path.c_str(), path.size() + 1);
      temp_used[i].store(true);
      return i;
    }
  }
  return -1;
}

void unregister_temp(int slot) {
  if (slot >= 0) temp_used[slot].store(false);
}

}  // namespace

std::string read_all(const std::string& path) {
  if (path == "-") return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw InputError(path + ": is a directory, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path + ": cannot open: " + errno_text());
  std::ostringstream text;
  // An empty file inserts nothing and sets failbit on text alone, so the result is an empty
  // string.
  text << in.rdbuf();
  if (in.bad()) throw InputError(path + ": cannot read: " + errno_text());
  return std::move(text).str();
}

Output::Output(const std::string& path) : path_(path) {
  if (is_stdout()) {
    fd_ = STDOUT_FILENO;
    return;
  }
  // A device or a pipe (/dev/null, a FIFO) is written in place: renaming a
  // file over it would replace it.
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) throw InputError(path + ": is a directory; an output must be a file");
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) throw InputError(path + ": cannot open for writing: " + errno_text());
    in_place_ = true;
    return;
  }
  install_handlers_once();
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) throw InputError(path + ": an output must be a file name");
  // Staying in the target's directory keeps the rename on one file system. "out/a.bin" gives
  // "out/.a.bin.tmp-XXXXXX".
  std::string pattern = (slash == std::string::npos ? "" : dir) + "." + base + ".tmp-XXXXXX";
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) throw InputError(path + ": cannot create a file in " + dir + ": " + errno_text());
  // mkstemp has replaced the X's in place, so pattern now holds the real name.
  temp_ = pattern;
  slot_ = register_temp(temp_);
  // mkstemp creates the file for its owner only; give it the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

Output::~Output() {
  if (in_place_) {
    ::close(fd_);
    return;
  }
  if (!committed_ && !is_stdout()) {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(temp_.c_str());
    unregister_temp(slot_);
  }
}

void Output::write(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // write() may take only part of the data, so the loop goes on from where it stopped.
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw InputError(path_ + ": cannot write: " + errno_text());
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void Output::commit() {
  if (is_stdout() || in_place_) {
    committed_ = true;
    return;
  }
  const int closed = ::close(fd_);
  // Keeps the destructor from closing the descriptor again if the close failed; it still removes
  // the temporary file.
  fd_ = -1;
  if (closed != 0) throw InputError(path_ + ": cannot write: " + errno_text());
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    // Saved first, because unlink() can change errno.
    const std::string reason = errno_text();
    ::unlink(temp_.c_str());
    unregister_temp(slot_);
    // Set although the rename failed: the file and slot are already given up, and the destructor
    // must not release them again.
    committed_ = true;
    throw InputError(path_ + ": cannot rename the finished output into place: " + reason);
  }
  // Released only after the rename, so a signal before it still removes the temporary file.
  unregister_temp(slot_);
  committed_ = true;
}

void refuse_same_file(const std::string& input, const std::string& output) {
  if (input == "-" || output == "-") return;
  struct stat in{}, out{};
  // An output that does not exist yet cannot be the input. stat() follows symbolic links, so an
  // alias of the input is caught too.
  if (::stat(input.c_str(), &in) != 0 || ::stat(output.c_str(), &out) != 0) return;
  if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
    throw InputError(output + ": the output is the input file; give another output path");
}

}  // namespace vornax21::cli
