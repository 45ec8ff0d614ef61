// Input and output files for the tools. Every operating-system call on
// inputs and outputs is made in files.cpp (POSIX) or files_windows.cpp
// (Windows); files_common.cpp holds what both share, so that a port to
// another system adds one file.
//
// Outputs: every write is checked, standard output included, and so are the
// final flush and close. A file output is written to a temporary file beside
// it and renamed into place only when complete, so it is never left partial
// and an existing output is never destroyed by a failed run. Inputs: a file
// that shrinks, grows or is rewritten while it is read is refused.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/errors.hpp"

namespace vornax21::io {

// Sets up the process once, before any command runs. POSIX: a write to a
// closed pipe or beyond the file size limit fails with an error instead of
// a signal, and temporary outputs are removed on SIGINT, SIGTERM and
// SIGHUP. Windows: the standard streams in binary mode, and messages on a
// console written as the text they are (UTF-16).
void prepare_process();

// Ends the process after a ClosedPipe as a program in a pipeline ends when
// its reader goes away: quietly, by SIGPIPE (on Windows with the status a
// shell gives for it, 141).
[[noreturn]] void end_on_closed_pipe();

// "stdin" for "-", else the path: how messages name an input.
std::string input_name(const std::string& path);

// Whether standard error is a terminal (the progress bar is drawn there; on
// Windows a console that takes the terminal's escape sequences).
bool stderr_is_terminal();

// An input, read once from the start (`read`) or, for a regular file, by
// offset from any thread (`read_at`). "-" is standard input; standard input
// redirected from a file is read as that file from where it stands.
class InputFile {
 public:
  // RunError when it cannot be opened or is a directory.
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& name() const { return name_; }
  bool is_file() const { return is_file_; }
  // A regular file's size when it was opened.
  std::uint64_t size() const { return size_; }

  // The next bytes, up to `n`; fewer only at the end, 0 at the end.
  std::size_t read(char* dest, std::size_t n);
  // Exactly `n` bytes from `offset` of a regular file (offset + n <= size()),
  // or InputError when the file has shrunk. Safe from several threads.
  void read_at(std::uint64_t offset, char* dest, std::size_t n) const;
  // Once everything was read: InputError when a regular file is no longer
  // the size it had or was written to since it was opened.
  void finish() const;

 private:
  [[noreturn]] void changed(const std::string& how) const;
  // read() of a stream: up to `n` bytes, fewer only at its end.
  std::size_t read_stream(char* dest, std::size_t n);
  // finish(): InputError when the size or the time of the last write are
  // no longer those it had.
  void check_unchanged(std::uint64_t size, std::int64_t mtime_sec, std::int64_t mtime_nsec) const;

  std::string name_;
#ifdef _WIN32
  void* handle_ = nullptr;  // HANDLE
#else
  int fd_ = -1;
#endif
  bool owned_ = false;
  bool is_file_ = false;
  std::uint64_t size_ = 0;
  std::int64_t start_ = 0;  // where standard input stood in its file
  std::uint64_t position_ = 0;
  std::int64_t mtime_sec_ = 0, mtime_nsec_ = 0;
};

// The whole of a small input (one request), but never more than `limit`
// bytes and one: a longer result says the input is longer than `limit`.
// RunError when it cannot be read.
std::string read_small(const std::string& path, std::size_t limit);

// Whether a line of JSON Lines is blank (spaces, tabs and a carriage
// return only): such a line is no request and gets no answer.
inline bool is_blank_line(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// The lines of an input, one at a time, in constant memory: a line longer
// than `limit` bytes is reported as too long and skipped, never held whole.
class LineReader {
 public:
  LineReader(InputFile& input, std::size_t limit) : input_(input), limit_(limit) {}
  enum class Got { line, too_long, end };
  // The next line without its "\n" (a final line without one counts too);
  // `number` is its line number, from 1.
  Got next(std::string& line, std::uint64_t& number);

 private:
  bool fill();

  InputFile& input_;
  std::size_t limit_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
  std::size_t begin_ = 0, end_ = 0;
  std::uint64_t number_ = 0;
  bool eof_ = false;
};

// An output: "-" is standard output; a file is written to a temporary file
// beside it (beside the file a symbolic link points to, the link staying as
// it is), with the existing file's mode, and commit() syncs it, renames it
// into place and syncs the directory. A device or a FIFO is written in
// place. Dropped before commit(), it removes the temporary file. Writes are
// buffered and checked: a failure is a RunError naming the output and the
// reason (ClosedPipe for a closed standard output).
//
// On Windows the temporary file is marked for deletion until commit(), so
// the system removes it however the process ends, and commit() moves it
// into place with MoveFileExW (replacing, written through); it takes the
// existing file's attributes, and a read-only file is refused as an output.
class Output {
 public:
  // RunError when the output cannot be created (no such directory, a
  // directory given as the output, no permission).
  explicit Output(const std::string& path);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(const void* data, std::size_t size);
  void write(std::string_view text) { write(text.data(), text.size()); }
  // Flushes, syncs and closes (a file) or flushes (standard output): every
  // check that can fail, without yet putting the file in place.
  void finish();
  // finish(), then the file goes into place.
  void commit();
  bool is_stdout() const { return path_ == "-"; }
  // Written where it stands (standard output, a device, a FIFO), not put
  // into place when complete.
  bool in_place() const { return is_stdout() || in_place_; }
  // "standard output", or the path as given.
  std::string name() const { return is_stdout() ? "standard output" : path_; }
  // The file the bytes go to: the path with every symbolic link followed.
  const std::string& target() const { return target_; }

 private:
  void flush();
  void put(const char* data, std::size_t size);
  [[noreturn]] void failed(const std::string& what, int error);

  std::string path_;
  std::string target_;
  std::string temp_;
  std::string buffer_;
#ifdef _WIN32
  void* handle_ = nullptr;  // HANDLE
#else
  int fd_ = -1;
  int slot_ = -1;  // its place in the list of temporary files removed on a signal
#endif
  bool in_place_ = false;
  bool finished_ = false;
  bool committed_ = false;
};

#ifndef _WIN32
// A file without a name in $TMPDIR (or /tmp), open for reading and writing,
// close-on-exec, gone when it is closed however the process ends (where the
// file system has no such files, a named one removed at once). RunError
// "cannot create a temporary file in FOLDER`purpose`: reason" when it
// cannot be made.
int anonymous_temporary_file(const std::string& purpose);
#endif

// Results held back until the whole run has succeeded (batch --library with an
// output that is written in place, standard output above all): a
// temporary file that the system removes however the process ends, copied
// to the output at the end. Bounded memory, as much disk as the results.
class HeldOutput {
 public:
  HeldOutput();
  ~HeldOutput();
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;
  void write(const void* data, std::size_t size);
  // Everything written, from the start, into `output`.
  void copy_to(Output& output);

 private:
  void put(const char* data, std::size_t size);
  void flush();
  std::string buffer_;
#ifdef _WIN32
  void* handle_ = nullptr;  // HANDLE
#else
  int fd_ = -1;
#endif
};

// Refuses, before anything is read or written, an output that is the input
// itself (the same file by any path or link, or standard output redirected
// to it): RunError.
void refuse_same_file(const std::string& input, const std::string& output);
// Whether two outputs go to the same place: both standard output, or the
// same file by any path or link (existing or not).
bool same_output(const std::string& first, const std::string& second);

}  // namespace vornax21::io
