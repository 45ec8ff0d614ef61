// Input and output for the command line: whole inputs, outputs that appear
// only when complete, and the error a command stops with.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornax21::cli {

// The input was refused: the message names the record, field and reason.
// The command exits with status 1 and leaves no output behind.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole of a file, or of stdin for "-".
std::string read_all(const std::string& path);

// An output written to a temporary file next to its target and renamed into
// place by commit(); dropped unfinished, it removes the temporary file. "-"
// writes to stdout directly, and an existing device or pipe is written in
// place. The temporary file is also removed when the
// process is interrupted (SIGINT, SIGTERM, SIGHUP, SIGPIPE).
class Output {
 public:
  explicit Output(const std::string& path);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(const void* data, std::size_t size);
  void write(std::string_view text) { write(text.data(), text.size()); }
  void commit();
  bool is_stdout() const { return path_ == "-"; }

 private:
  std::string path_;
  std::string temp_;
  int fd_ = -1;
  int slot_ = -1;  // its place in the list of temporary files removed on a signal
  bool committed_ = false;
  bool in_place_ = false;
};

// Refuses an output that is the input itself (the same file, by device and inode).
void refuse_same_file(const std::string& input, const std::string& output);

}  // namespace vornax21::cli
