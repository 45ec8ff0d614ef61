// The subcommands of the vornax21 command line. Each adds itself to the
// command line (its options and their checks) and gives what runs when it
// is chosen; main.cpp lists them. A run returns the exit status or throws:
// InputError (status 1), RunError (status 2), ClosedPipe (a quiet end).
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "framing.hpp"

namespace vornax21::cli {

struct Command {
  CLI::App* app;
  std::function<int()> run;
};

// calc and explain: one request, calculated.
struct RequestOptions {
  std::string request = "-";
  std::string output = "-";
  std::optional<std::string> factor;
  bool json = false;
};
using CalcOptions = RequestOptions;
using ExplainOptions = RequestOptions;

struct EncodeOptions {
  std::string request = "-";
  std::string output = "-";
  bool jsonl = false;
  bool newline = false;
};

struct DecodeOptions {
  std::string input = "-";
  std::string output = "-";
  std::optional<std::string> factor;
  Framing framing = Framing::detect;
  bool jsonl = false;
};

struct BatchOptions {
  std::string input;
  std::string output;
  std::optional<std::string> factor;
  Framing framing = Framing::detect;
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

Command add_calc(CLI::App& app);
Command add_explain(CLI::App& app);
Command add_batch(CLI::App& app);
Command add_encode(CLI::App& app);
Command add_decode(CLI::App& app);

int run_calc(const CalcOptions& options);
int run_explain(const ExplainOptions& options);
int run_encode(const EncodeOptions& options);
int run_decode(const DecodeOptions& options);
int run_batch(const BatchOptions& options);

}  // namespace vornax21::cli
