// vornax21: the calculation library from the command line.
//
// A subcommand plugs in with one line in `commands` below: its add_NAME
// (commands.hpp) adds its options and checks to the command line and gives
// what runs when it is chosen. Everything a run throws ends here and becomes
// the exit status: 1 input refused, 2 could not run as asked.
#include <CLI/CLI.hpp>

#include <iostream>
#include <sstream>
#include <vector>

#include "batch/routine_host.hpp"
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "codec/json_codec.hpp"
#include "io/files.hpp"
#include "io/system.hpp"
#include "vornax21.h"

namespace {

using namespace vornax21::cli;
namespace io = vornax21::io;

std::string names_of(const std::vector<Command>& commands) {
  std::string names;
  for (const Command& c : commands) names += (names.empty() ? "" : ", ") + c.app->get_name();
  return names;
}

// The subcommand named on the command line, when it is none of ours.
std::string unknown_subcommand(int argc, char** argv, const std::vector<Command>& commands) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.empty() || arg[0] == '-') continue;
    for (const Command& c : commands)
      if (c.app->get_name() == arg) return {};
    return arg;
  }
  return {};
}

// A message names paths and values as given: their control bytes are
// shown escaped, never sent to the terminal.
int fail(const std::string& message, int status) {
  std::cerr << "vornax21: " << vornax21::json_codec::without_controls(message) << "\n";
  return status;
}

// Help and the version through the same checked output as every result.
int print(const std::string& text) {
  try {
    io::Output out("-");
    out.write(text);
    out.commit();
    return 0;
  } catch (const io::RunError& e) {
    return fail(e.what(), 2);
  } catch (const io::ClosedPipe&) {
    io::end_on_closed_pipe();
  }
}

}  // namespace

int main(int argc_given, char** argv_given) {
  io::prepare_process();
  io::Arguments arguments(argc_given, argv_given);
  const int argc = arguments.argc();
  char** argv = arguments.argv();
  // The process batch --library starts for another library's routine.
  if (argc >= 2 && std::string(argv[1]) == vornax21::batch::kRoutineHostCommand)
    return vornax21::batch::run_routine_host(argc, argv);
  CLI::App app{"vornax21 " VORNAX21_VERSION_STRING
               ": fixed-point amount calculation (rules " VORNAX21_CALC_VERSION_ID ").\n"
               "Requests are JSON files (see docs/json-format.md); \"-\" reads stdin or writes stdout.\n"
               "Exit status: 0 done; 1 input refused (the message names the record or line, the field and "
               "the reason); 2 could not run as asked (usage, an input that cannot be opened, an output that "
               "cannot be written)."};
  app.name("vornax21");
  // Options are -x and --name on every system: on Windows a path such as
  // /data/in.bin is a path, not an option.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "vornax21 " VORNAX21_VERSION_STRING " (rules " VORNAX21_CALC_VERSION_ID ")");
  app.require_subcommand(1);
  add_command_model(app);  // hidden: what the completion and the manual pages are made from

  const std::vector<Command> commands{add_calc(app), add_explain(app), add_batch(app), add_encode(app),
                                      add_decode(app), add_compare(app)
#ifdef VORNAX21_WITH_SERVE
                                      , add_serve(app)
#endif
  };
  app.failure_message([&commands](const CLI::App*, const CLI::Error& e) {
    std::string command = "vornax21";
    for (const Command& c : commands)
      if (c.app->parsed()) command += " " + c.app->get_name();
    return command + ": " + vornax21::json_codec::without_controls(e.what()) + "\nRun '" + command +
           " --help' for the options.\n";
  });

  if (argc == 1) return fail("a subcommand is needed (one of: " + names_of(commands) + "; see vornax21 --help)", 2);
  if (const std::string unknown = unknown_subcommand(argc, argv, commands); !unknown.empty())
    return fail("unknown subcommand '" + unknown + "' (one of: " + names_of(commands) + ")", 2);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out;
    const int status = app.exit(e, out, std::cerr);
    if (status == 0) return print(out.str());
    return 2;
  }

  try {
    for (const Command& c : commands)
      if (c.app->parsed()) return c.run();
  } catch (const io::InputError& e) {
    return fail(e.what(), 1);
  } catch (const io::RunError& e) {
    return fail(e.what(), 2);
  } catch (const io::ClosedPipe&) {
    io::end_on_closed_pipe();
  } catch (const std::bad_alloc&) {
    return fail("out of memory", 2);
  } catch (const std::exception& e) {
    return fail(e.what(), 2);
  }
  return 2;
}
