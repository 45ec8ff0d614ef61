// `vornax21 serve`: its options on the command line (tools/cli/main.cpp
// registers it).
#pragma once

#include <CLI/CLI.hpp>

#include "server.hpp"

namespace vornax21::serve {

class ServeCommand {
 public:
  explicit ServeCommand(CLI::App& app);
  bool parsed() const { return command_->parsed(); }
  int run() const { return run_server(options_); }

 private:
  CLI::App* command_;
  ServerOptions options_;
};

}  // namespace vornax21::serve
