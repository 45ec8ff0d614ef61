// Options that several subcommands share, with the checks CLI11 makes on
// them while the command line is parsed (a failed check is a usage error,
// exit status 2, before anything is read or written), and the command
// line's description of its own options.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/framing.hpp"

namespace vornax21::cli {

// `check` with its failure said as `message` (CLI11's own words for a
// range or a map show its internals).
CLI::Validator plain(CLI::Validator check, std::string message);

// A count as the command line gives it: decimal digits only (no sign, no
// space, no "0x", no exponent, no point) from `low` to `high`; nothing when
// it is not one.
std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t low, std::uint64_t high);

// A count option (`names` as CLI11 takes them, "-j,--jobs"), read by
// parse_count and handed to `set`; any other value is a usage error that
// names the option, the range and the value given. Every count option of
// the command line is one of these.
CLI::Option* add_count(CLI::App& command, const std::string& names, std::uint64_t low, std::uint64_t high,
                       std::function<void(std::uint64_t)> set, const std::string& help);
template <class T>
CLI::Option* add_count(CLI::App& command, const std::string& names, T& target, std::uint64_t low, std::uint64_t high,
                       const std::string& help) {
  return add_count(command, names, low, high, [&target](std::uint64_t n) { target = static_cast<T>(n); }, help);
}
template <class T>
CLI::Option* add_count(CLI::App& command, const std::string& names, std::optional<T>& target, std::uint64_t low,
                       std::uint64_t high, const std::string& help) {
  return add_count(command, names, low, high, [&target](std::uint64_t n) { target = static_cast<T>(n); }, help);
}

// A size as the command line gives it: a count of bytes (parse_count), or
// of KiB, MiB, GiB or TiB with its unit right after the digits ("64k",
// "8MiB", "1G"; any case; "B" and "iB" as in "kB", "KiB"), from `low` to
// `high` bytes; nothing when it is not one.
std::optional<std::uint64_t> parse_size(std::string_view text, std::uint64_t low, std::uint64_t high);

// A size option, read by parse_size: as add_count, its help saying the
// range and the units.
CLI::Option* add_size(CLI::App& command, const std::string& names, std::uint64_t low, std::uint64_t high,
                      std::function<void(std::uint64_t)> set, const std::string& help);
template <class T>
CLI::Option* add_size(CLI::App& command, const std::string& names, T& target, std::uint64_t low, std::uint64_t high,
                      const std::string& help) {
  return add_size(command, names, low, high, [&target](std::uint64_t n) { target = static_cast<T>(n); }, help);
}

// An option that only applies when another is given (or not given): once
// the command line is parsed, `option` given where `applies()` is false is
// a usage error: "<option> <why>".
struct Applies {
  const CLI::Option* option;
  std::function<bool()> applies;
  std::string why;  // "applies only with --jsonl", "does not apply to JSON Lines"
};
void refuse_options_that_do_not_apply(CLI::App& command, std::vector<Applies> rules);

// --framing fixed|newline|crlf|detect into `framing`.
CLI::Option* add_framing(CLI::App& command, io::Framing& framing);

// --factor F: an adjustment_factor, checked as one.
CLI::Option* add_factor(CLI::App& command, std::optional<std::string>& factor, const std::string& help);

// -o,--output FILE ("-", the default, for standard output).
CLI::Option* add_output(CLI::App& command, std::string& output, const std::string& what);

struct RequestOptions;
// A subcommand that calculates one request (calc, explain): REQUEST,
// --json, --factor and -o.
CLI::App* add_request_command(CLI::App& app, RequestOptions& options, const std::string& name,
                              const std::string& description, const std::string& json_help, const std::string& writes);

// vornax21 --command-model: the command line's own description of itself,
// for what the build makes from it (the bash completion, the manual pages'
// names). Hidden from --help. One line a fact, tab-separated:
//
//   command     NAME     first line of its description   (vornax21, then each subcommand)
//   option      COMMAND  NAMES (comma-separated)  flag|value  [CHOICES, space-separated]
//   positional  COMMAND  NAME
//
// Hidden options and subcommands are left out. The model of `app` and its
// subcommands as they stand:
std::string command_model(const CLI::App& app);

// Adds --command-model to `app`: it prints the model and exits 0, through
// the same path as --version.
void add_command_model(CLI::App& app);

}  // namespace vornax21::cli
