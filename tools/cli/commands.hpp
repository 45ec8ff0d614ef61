// The subcommands of the vornax21 command line, one file each, named after
// it (calc.cpp, ..., serve.cpp), as git's builtin/ has them: each adds
// itself to the command line (its options and their checks) and gives what
// runs when it is chosen, a call into the rooms below; main.cpp lists them.
// A run returns the exit status or throws: io::InputError (status 1),
// io::RunError (status 2), io::ClosedPipe (a quiet end).
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>

#include "io/framing.hpp"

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
  io::Framing framing = io::Framing::detect;
  bool jsonl = false;
};

Command add_calc(CLI::App& app);
Command add_explain(CLI::App& app);
Command add_encode(CLI::App& app);
Command add_decode(CLI::App& app);
Command add_batch(CLI::App& app);
Command add_compare(CLI::App& app);
// vornax21 serve: Linux only (VORNAX21_WITH_SERVE).
Command add_serve(CLI::App& app);

}  // namespace vornax21::cli
