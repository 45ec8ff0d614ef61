// batch: every record of a file, or every request of a JSON Lines file,
// through the calculation (this library's, or another library's routine),
// in order, on all cores, in constant memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "io/framing.hpp"

namespace vornax21::batch {

// A run as the command line asks for it.
struct Options {
  std::string input;
  std::string output;
  std::optional<std::string> factor;
  io::Framing framing = io::Framing::detect;
  bool jsonl = false;
  bool keep_going = false;
  unsigned jobs = 0;  // 0: every core
  std::size_t chunk_records = 1024;
  std::string summary;
  bool quiet = false;
  std::string library;  // another build of the routine to run instead of this library
  unsigned call_timeout = 60;  // seconds a call of the routine of --library may take
  std::string html;     // the run's page
};

// What a run that went to its end came to.
struct Outcome {
  std::string summary;    // the summary for people (what --summary writes, as text)
  std::uint64_t lines = 0;   // JSON lines read, those calculated and those that could not be
  std::uint64_t errors = 0;  // JSON lines that could not be calculated (--keep-going)
  std::string first_error;   // the message of the first of them
};

// Runs `options` to the end: every output written, synced and in place.
// Everything that can refuse the run is checked before the first record is
// calculated. Throws io::InputError (a record or line refused, an input that
// changed) or io::RunError (the run could not be made as asked); nothing is
// then put in place.
Outcome run(const Options& options);

}  // namespace vornax21::batch
