// compare: two result files of the same requests, record by record and
// field by field, in one pass and in constant memory, and the reports of
// where they differ, by how much and why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/framing.hpp"

namespace vornax21::compare {

// The most differing records a report shows whole (--examples): they are
// kept until the end, some 1.1 KB each.
inline constexpr std::size_t kMaxExamples = 20000;

// A comparison as the command line asks for it.
struct Options {
  std::string expected;
  std::string actual;
  bool json = false;
  std::string html;
  std::size_t examples = 10;
  io::Framing framing = io::Framing::detect;
  std::vector<std::string> tolerances;
  std::string differences;
  bool explain = false;
  std::optional<std::string> factor;
  std::optional<std::uint64_t> max_differing;
  std::size_t chunk_records = 512;
};

// Compares the files and writes every report: the text or JSON report on
// standard output, the page (--html) and the differences (--differences),
// each whole or not at all. Returns whether the files agree: no request
// bytes differ, no record is extra and at most --max-differing records
// differ. Throws io::RunError or io::InputError when they cannot be compared.
bool run(const Options& options);

}  // namespace vornax21::compare
