// compare: two result files of the same requests, record by record and
// field by field, and the report of where they differ, by how much and why.
// The exit status is diff's: 0 the files agree, 1 they differ, 2 they
// cannot be compared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"

namespace vornax21::cli {

// The most differing records a report shows whole (--examples): they are
// kept until the end, some 1.1 KB each.
inline constexpr std::size_t kMaxExamples = 20000;

struct CompareOptions {
  std::string expected;
  std::string actual;
  bool json = false;
  std::string html;
  std::size_t examples = 10;
  Framing framing = Framing::detect;
  std::vector<std::string> tolerances;
  std::string differences;
  bool explain = false;
  std::optional<std::string> factor;
  std::optional<std::uint64_t> max_differing;
  std::size_t chunk_records = 512;
};

Command add_compare(CLI::App& app);

// Every failure to compare is RunError (exit status 2), the files' faults
// included: for compare, as for diff, status 1 means "they differ".
int run_compare(const CompareOptions& options);

}  // namespace vornax21::cli
