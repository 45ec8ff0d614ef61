// The errors a tool stops with, each with the exit status the command line
// gives it. Their messages name the input, the record or line, the field or
// the option, and the reason.
#pragma once

#include <exception>
#include <stdexcept>

namespace vornax21::io {

// The input was read and refused: a request that cannot be calculated, a
// record file that is not whole records, an input that changed while it was
// read. The message names the record or line, the field and the reason.
// Exit status 1.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command could not run as asked: a usage error, an input that cannot be
// opened or read, an output that cannot be written. The message names the
// option or the path and the reason. Exit status 2.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Standard output is a pipe whose reader went away (`| head`): the command
// ends quietly.
class ClosedPipe : public std::exception {
 public:
  const char* what() const noexcept override { return "standard output closed"; }
};

}  // namespace vornax21::io
