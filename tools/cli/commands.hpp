// The subcommands of the vornax21 command line. Each returns the exit status
// or throws InputError (status 1).
#pragma once

#include <string>

#include "framing.hpp"
#include "json_codec.hpp"

namespace vornax21::cli {

struct CalcOptions {
  std::string request = "-";
  bool json = false;
};

struct ExplainOptions {
  std::string request = "-";
  bool json = false;
};

struct EncodeOptions {
  std::string request = "-";
  std::string output = "-";
  bool jsonl = false;
  bool newline = false;
};

struct DecodeOptions {
  std::string input = "-";
  std::string factor;
  Framing framing = Framing::detect;
  bool jsonl = false;
};

struct BatchOptions {
  std::string input;
  std::string output;
  std::string factor;
  Framing framing = Framing::detect;
  bool jsonl = false;
  unsigned jobs = 0;  // 0: every core
  std::size_t chunk_records = 1024;
  std::string summary;
  bool quiet = false;
  std::string library;  // another build of the routine to run instead of this library
  std::string html;     // the run's page
};

int run_calc(const CalcOptions& options);
int run_explain(const ExplainOptions& options);
int run_encode(const EncodeOptions& options);
int run_decode(const DecodeOptions& options);
int run_batch(const BatchOptions& options);

// A request file parsed into its records, or InputError naming the file and field.
Request load_request(const std::string& path);
Request parse_request_text(const std::string& text, const std::string& where);

// The AdjustmentBlock for a --factor option, or InputError.
VORNAX21_AdjustmentBlock adjustment_from_factor(const std::string& factor);

}  // namespace vornax21::cli
