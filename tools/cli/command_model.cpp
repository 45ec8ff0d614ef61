/*
 * Walks a CLI11 command tree and turns it into tab-separated lines. command_model() describes the
 * app itself first and then its visible subcommands, with each describe() call appending to the
 * same string. The hidden flag's callback builds that text during parsing and throws it, so
 * parsing ends there and no subcommand runs.
 */
#include "command_model.hpp"

#include <cstddef>
#include <string_view>

namespace vornax21::cli {

namespace {

// Text without a newline is kept whole, since find() then gives npos.
std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// The values a validator allows, when its description lists them: the
// "{fixed,newline,crlf}" at the end of a type name such as
// "ENUM:{fixed,newline,crlf}" (a map's "{a->1,b->2}" gives its keys).
std::string choices_of(const std::string& type_name) {
  if (type_name.empty() || type_name.back() != '}') return {};
  const std::size_t open = type_name.rfind('{');
  // The brace must start the name or follow a colon, so "TEXT{a}" gives no choices.
  if (open == std::string::npos || (open > 0 && type_name[open - 1] != ':')) return {};
  std::string choices;
  std::string_view list(type_name);
  // Drops both braces: "ENUM:{a,b}" has size 10 and open 5, so 3 characters from position 6 leave
  // "a,b".
  list = list.substr(open + 1, list.size() - open - 2);
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    item = item.substr(0, item.find("->"));
    if (!item.empty()) choices += (choices.empty() ? "" : " ") + std::string(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return choices;
}

void describe(const CLI::App& command, const std::string& name, std::string& model) {
  model += "command\t" + name + "\t" + first_line(command.get_description()) + "\n";
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_group().empty()) continue;  // hidden
    // An option that has both a positional name and dashed names is listed as a positional only.
    if (option->get_positional()) {
      model += "positional\t" + name + "\t" + option->get_name(true) + "\n";
      continue;
    }
    std::string names;
    // CLI11 stores names without their dashes; "h" and "help" become "-h,--help".
    for (const std::string& s : option->get_snames()) names += (names.empty() ? "-" : ",-") + s;
    for (const std::string& l : option->get_lnames()) names += (names.empty() ? "--" : ",--") + l;
    if (names.empty()) continue;
    const bool flag = option->get_expected_max() == 0;
    model += "option\t" + name + "\t" + names + "\t" + (flag ? "flag" : "value");
    if (!flag) {
      const std::string choices = choices_of(option->get_type_name());
      if (!choices.empty()) model += "\t" + choices;
    }
    model += "\n";
  }
}

}  // namespace

std::string command_model(const CLI::App& app) {
  std::string model;
  describe(app, app.get_name(), model);
  // With a filter CLI11 returns the defined subcommands that pass it, not just those parsed. Only
  // this one level is described.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); }))
    describe(*sub, sub->get_name(), model);
  return model;
}

void add_command_model(CLI::App& app) {
  // Thrown as --version throws its text; main prints it with a newline.
  app.add_flag_callback(
         "--command-model",
         [&app] {
           // Built when the flag is met, so subcommands added after this registration are
           // included.
           std::string model = command_model(app);
           if (!model.empty()) model.pop_back();
           throw CLI::CallForVersion(model, 0);
         },
         "print the command line's options as data")
      ->group("");
}

}  // namespace vornax21::cli
