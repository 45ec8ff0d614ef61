// Options that several subcommands share, with the checks CLI11 makes on
// them while the command line is parsed (a failed check is a usage error,
// exit status 2, before anything is read or written).
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "framing.hpp"

namespace vornax21::cli {

// The most threads a run takes: far above the cores of today's machines,
// and a bound on what a run reserves for them.
inline constexpr unsigned kMaxJobs = 256;

// `check` with its failure said as `message` (CLI11's own words for a
// range or a map show its internals).
CLI::Validator plain(CLI::Validator check, std::string message);

// A whole number from `low` to `high`, said so when it is not.
CLI::Validator whole_number(std::size_t low, std::size_t high);

// --framing fixed|newline|crlf|detect into `framing`.
void add_framing(CLI::App& command, Framing& framing);

// --factor F: an adjustment_factor, checked as one.
CLI::Option* add_factor(CLI::App& command, std::optional<std::string>& factor, const std::string& help);

// -o,--output FILE ("-", the default, for standard output).
CLI::Option* add_output(CLI::App& command, std::string& output, const std::string& what);

struct RequestOptions;
// A subcommand that calculates one request (calc, explain): REQUEST,
// --json, --factor and -o.
CLI::App* add_request_command(CLI::App& app, RequestOptions& options, const std::string& name,
                              const std::string& description, const std::string& json_help, const std::string& writes);

}  // namespace vornax21::cli
