// vornax21 --command-model: the command line's own description of itself,
// for what the build makes from it (the bash completion, the manual pages'
// names). Hidden from --help. One line a fact, tab-separated:
//
//   command     NAME     first line of its description   (vornax21, then each subcommand)
//   option      COMMAND  NAMES (comma-separated)  flag|value  [CHOICES, space-separated]
//   positional  COMMAND  NAME
//
// Hidden options and subcommands are left out.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace vornax21::cli {

// The model of `app` and its subcommands as they stand.
std::string command_model(const CLI::App& app);

// Adds --command-model to `app`: it prints the model and exits 0, through
// the same path as --version.
void add_command_model(CLI::App& app);

}  // namespace vornax21::cli
