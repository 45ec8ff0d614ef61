// `vornax21 serve`: its options on the command line (tools/cli/main.cpp
// lists it with the other subcommands).
#pragma once

#include <CLI/CLI.hpp>

#include "commands.hpp"

namespace vornax21::serve {

cli::Command add_serve(CLI::App& app);

}  // namespace vornax21::serve
