// The inputs and outputs of files.hpp on POSIX systems (files_windows.cpp
// is the Windows twin).
#include "io/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace vornax21::io {

namespace {

std::string reason(int error) { return std::strerror(error); }

// Temporary files in progress, removed by the signal handler. Plain arrays:
// a handler may only call async-signal-safe functions. A slot is taken
// (kTaken), its path written, and only then is it live (kLive) for the
// handler.
constexpr int kMaxTemps = 8;
// kFree is 0, so the zero-initialised temp_state starts with every slot free.
enum : int { kFree, kTaken, kLive };
char temp_paths[kMaxTemps][PATH_MAX + 1];
std::atomic<int> temp_state[kMaxTemps];

// Ends the process by the signal itself once the live files are gone, so a parent sees it killed
// by that signal rather than exiting with a status.
extern "C" void remove_temps_and_end(int signal_number) {
  for (int i = 0; i < kMaxTemps; ++i)
    if (temp_state[i].load() == kLive) ::unlink(temp_paths[i]);
  // The default action comes back first; otherwise the raise would only lead into this handler
  // again.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Gives the slot, or -1 when the path is too long or all slots are in use. The output still works
// with -1: ~Output and commit() remove the file on failure, only the signal handler does not know
// of it.
int register_temp(const std::string& path) {
  if (path.size() >= sizeof temp_paths[0]) return -1;
  for (int i = 0; i < kMaxTemps; ++i) {
    // Reset on each pass, because a failed exchange overwrites it with the state it found.
    int expected = kFree;
    if (!temp_state[i].compare_exchange_strong(expected, kTaken)) continue;
    std::memcpy(temp_paths[i], path.c_str(), path.size() + 1);
    // Stored after the copy, so the handler never sees a half-written path.
    temp_state[i].store(kLive);
    return i;
  }
  return -1;
}

void unregister_temp(int slot) {
  if (slot >= 0) temp_state[slot].store(kFree);
}

// The directory part of a path ("." for none) and its last part.
std::pair<std::string, std::string> split_path(const std::string& path) {
  // "a/b" gives "a" and "b", "/b" gives "/" and "b", and "a/" gives an empty last part, which
  // Output refuses.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The path with every symbolic link followed to the file it names (which
// need not exist).
std::string follow_links(const std::string& path) {
  std::string at = path;
  // The bound ends a loop of links that point at each other.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st{};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
    if (n < 0) return at;
    link.resize(static_cast<std::size_t>(n));
    // A relative link counts from the folder that holds it: d/x pointing to y leads to d/y.
    at = link.front() == '/' ? link : split_path(at).first + "/" + link;
  }
  throw RunError(path + ": too many levels of symbolic links");
}

// Inode numbers are unique only within one device, so both are compared.
bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

void prepare_process() {
  // With the signal ignored, write() fails with EPIPE, which Output::put turns into ClosedPipe for
  // standard output.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, remove_temps_and_end);
}

void end_on_closed_pipe() {
  // prepare_process set SIGPIPE to be ignored, so the default must return before the raise can end
  // the process. The _Exit is reached only if the signal does not end it, for instance while
  // blocked.
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) != 0; }

// ---------------------------------------------------------------- inputs

InputFile::InputFile(const std::string& path) : name_(input_name(path)) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw RunError(path + ": cannot open: " + reason(errno));
    owned_ = true;
  }
  struct stat st{};
  const bool known = ::fstat(fd_, &st) == 0;
  // Kept at once, since the close below may change errno.
  const int error = errno;
  if (!known || S_ISDIR(st.st_mode)) {
    // A constructor that throws never reaches its destructor, so the descriptor is closed here.
    if (owned_) ::close(fd_);
    throw RunError(name_ + (known ? ": is a directory, not a file" : ": cannot read: " + reason(error)));
  }
  if (S_ISREG(st.st_mode)) {
    is_file_ = true;
    // Part of standard input may have been consumed already. In a file of 100 bytes standing at
    // 30, start_ is 30, size_ is 70, and offset 0 means byte 30.
    if (!owned_) start_ = std::max<off_t>(0, ::lseek(fd_, 0, SEEK_CUR));
    size_ = static_cast<std::uint64_t>(std::max<off_t>(0, st.st_size - start_));
    mtime_sec_ = st.st_mtim.tv_sec;
    mtime_nsec_ = st.st_mtim.tv_nsec;
  }
}

InputFile::~InputFile() {
  if (owned_) ::close(fd_);
}

// A pipe may hand over fewer bytes than asked for, so it reads on until `n` are there or a read
// gives 0, the end.
std::size_t InputFile::read_stream(char* dest, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd_, dest + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw RunError(name_ + ": cannot read: " + reason(errno));
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

void InputFile::read_at(std::uint64_t offset, char* dest, std::size_t n) const {
  std::size_t got = 0;
  while (got < n) {
    // pread leaves the descriptor's own position alone, which is what lets several threads read at
    // once.
    const ssize_t r = ::pread(fd_, dest + got, n - got, static_cast<off_t>(start_ + offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw RunError(name_ + ": cannot read: " + reason(errno));
    if (r == 0) changed("it ended at byte " + std::to_string(offset + got) + " of the " + std::to_string(size_) + " it had");
    got += static_cast<std::size_t>(r);
  }
}

void InputFile::finish() const {
  if (!is_file_) return;
  struct stat st{};
  if (::fstat(fd_, &st) != 0) throw RunError(name_ + ": cannot read: " + reason(errno));
  // Measured from start_, as the constructor did, so that the two sizes compare.
  check_unchanged(static_cast<std::uint64_t>(std::max<off_t>(0, st.st_size - start_)), st.st_mtim.tv_sec,
                  st.st_mtim.tv_nsec);
}

// ---------------------------------------------------------------- outputs

Output::Output(const std::string& path) : path_(path) {
  if (is_stdout()) {
    fd_ = STDOUT_FILENO;
    target_ = path;
    return;
  }
  target_ = path;
  mode_t mode = 0;
  struct stat st{};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) throw RunError(path + ": is a directory; an output must be a file");
    if (!S_ISREG(st.st_mode)) {
      // A device or a FIFO (/dev/null, a named pipe, /dev/stdout) is
      // written in place: renaming a file over it would replace it.
      fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) throw RunError(path + ": cannot open for writing: " + reason(errno));
      in_place_ = true;
      return;
    }
    target_ = follow_links(path);
    mode = st.st_mode & 07777;
  } else {
    target_ = follow_links(path);  // a link to a file yet to be made
    // The mask can only be read by setting it, so it is put back straight away. A mask of 022
    // gives a new file the mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const auto [dir, base] = split_path(target_);
  if (base.empty()) throw RunError(path + ": an output must be a file name");
  // The same folder keeps the rename within one file system. For d/out the pattern is
  // d/.out.tmp-XXXXXX, and mkostemp writes the real name over the X's.
  std::string pattern = (dir == "." && target_.find('/') == std::string::npos ? "" : dir + "/") + "." + base + ".tmp-XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) throw RunError(path + ": cannot create a file in " + dir + ": " + reason(errno));
  // Cleans up by hand, as ~Output does not run when the constructor throws. Callers save errno
  // first, because close and unlink may change it.
  const auto give_up = [&](const std::string& what, int error) {
    ::close(fd_);
    ::unlink(pattern.c_str());
    failed(what, error);
  };
  // The new copy keeps the owner of the file it replaces, or the output is
  // refused: a file of another user (in a folder this one may write) would
  // otherwise change hands. The owner before the mode, which a change of
  // owner may clear.
  struct stat made{};
  if (exists && ::fstat(fd_, &made) == 0 && (made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
      ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
    const int error = errno;
    give_up("belongs to user " + std::to_string(st.st_uid) + " and group " + std::to_string(st.st_gid) +
                ", which its new copy cannot be given (replace it as its owner, or give another output)",
            error);
  }
  // mkostemp creates the file with mode 0600, whatever the target had.
  if (::fchmod(fd_, mode) != 0) {
    const int error = errno;
    give_up("cannot give its new copy the mode", error);
  }
  temp_ = pattern;
  slot_ = register_temp(temp_);
}

// When finish() fails inside commit(), committed_ is still false and the temporary file is removed
// here. The slot is freed last, so the handler covers the file until it is gone.
Output::~Output() {
  if (committed_ || is_stdout()) return;
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
  unregister_temp(slot_);
}

void Output::failed(const std::string& what, int error) {
  throw RunError(name() + ": " + what + ": " + reason(error));
}

void Output::put(const char* data, std::size_t size) {
  // write() may take only part of the data, so the rest is offered again.
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE && is_stdout()) throw ClosedPipe();
      failed("cannot write", errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void Output::finish() {
  if (finished_) return;
  flush();
  finished_ = true;
  if (is_stdout()) {
    // Closing a copy reports what a file system keeps until the close
    // (NFS) and leaves standard output open.
    const int copy = ::dup(STDOUT_FILENO);
    if (copy >= 0 && ::close(copy) != 0) failed("cannot write", errno);
    return;
  }
  // EINVAL and ENOTSUP mean that the file system cannot sync this file, which is not a failed
  // write.
  if (!in_place_ && ::fsync(fd_) != 0 && errno != EINVAL && errno != ENOTSUP) failed("cannot write", errno);
  const int closed = ::close(fd_);
  // Cleared before the result is checked, so that ~Output does not close the same number a second
  // time.
  fd_ = -1;
  if (closed != 0) failed("cannot write", errno);
}

void Output::commit() {
  finish();
  if (committed_) return;
  // From here ~Output does nothing, so a failed rename removes the file and frees the slot itself.
  committed_ = true;
  if (temp_.empty()) return;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp_.c_str());
    unregister_temp(slot_);
    failed("cannot put the finished output into place", error);
  }
  unregister_temp(slot_);
  // The rename reaches the disk with its directory.
  const int dir = ::open(split_path(target_).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder may allow the rename yet not be readable. The output is already in place, so this is
  // no error.
  if (dir < 0) return;
  const int synced = ::fsync(dir);
  const int error = errno;
  ::close(dir);
  if (synced != 0 && error != EINVAL && error != ENOTSUP) failed("in place, but its directory cannot be synced", error);
}

// ---------------------------------------------------------------- same files

void refuse_same_file(const std::string& input, const std::string& output) {
  struct stat in{}, out{};
  const bool have_input = input == "-" ? ::fstat(STDIN_FILENO, &in) == 0 : ::stat(input.c_str(), &in) == 0;
  // Only regular files count: a terminal or /dev/null may be both input and output.
  if (!have_input || !S_ISREG(in.st_mode)) return;
  const bool have_output = output == "-" ? ::fstat(STDOUT_FILENO, &out) == 0 : ::stat(output.c_str(), &out) == 0;
  if (!have_output || !same_inode(in, out)) return;
  if (output == "-")
    throw RunError("standard output is the input file " + input_name(input) + "; give another output");
  throw RunError(output + ": the output is the input file; give another output path");
}

bool same_output(const std::string& first, const std::string& second) {
  if (first == "-" || second == "-") return first == second;
  struct stat a{}, b{};
  // Inodes can settle it only when both exist. Otherwise the resolved paths are compared, so that
  // out and ./out match before either is made.
  if (::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0) return same_inode(a, b);
  std::error_code error;
  const auto place = [&error](const std::string& path) {
    return std::filesystem::weakly_canonical(std::filesystem::absolute(follow_links(path), error), error);
  };
  return place(first) == place(second);
}

// ---------------------------------------------------------------- held results

int anonymous_temporary_file(const std::string& purpose) {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string dir = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string pattern = dir + "/.vornax21-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    // The open descriptor keeps the data alive without a name, until it is closed.
    if (fd >= 0) ::unlink(pattern.c_str());
  }
  if (fd < 0) throw RunError("cannot create a temporary file in " + dir + purpose + ": " + reason(errno));
  return fd;
}

HeldOutput::HeldOutput() : fd_(anonymous_temporary_file(" to hold the results until the run ends (TMPDIR)")) {}

HeldOutput::~HeldOutput() {
  if (fd_ >= 0) ::close(fd_);
}

void HeldOutput::put(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw RunError("cannot hold the results until the run ends (a temporary file in TMPDIR): " + reason(errno));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void HeldOutput::copy_to(Output& output) {
  // Bytes still in the buffer are not in the file yet and would be missed.
  flush();
  std::vector<char> piece(1 << 20);
  for (off_t at = 0;;) {
    // Reads by offset, because the writes left the descriptor's position at the end. Results of
    // 2.5 MiB come as pieces of 1, 1 and 0.5 MiB if no read falls short, then 0 ends the loop.
    const ssize_t n = ::pread(fd_, piece.data(), piece.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw RunError("cannot read back the results held until the run ends: " + reason(errno));
    if (n == 0) return;
    output.write(piece.data(), static_cast<std::size_t>(n));
    at += n;
  }
}

}  // namespace vornax21::io
