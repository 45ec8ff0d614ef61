#include "cli/options.hpp"

#include <cstddef>
#include <map>
#include <string_view>

#include "cli/commands.hpp"
#include "cli/requests.hpp"
#include "codec/json_codec.hpp"

namespace vornax21::cli {

CLI::Validator plain(CLI::Validator check, std::string message) {
  const std::string description = check.get_description();
  return CLI::Validator(
      [check = std::move(check), message = std::move(message)](std::string& value) {
        return check(value).empty() ? std::string() : message;
      },
      description);
}

std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t low, std::uint64_t high) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  if (n < low || n > high) return std::nullopt;
  return n;
}

CLI::Option* add_count(CLI::App& command, const std::string& names, std::uint64_t low, std::uint64_t high,
                       std::function<void(std::uint64_t)> set, const std::string& help) {
  // The long name names the option in messages, hidden options too.
  const std::string name = names.substr(names.rfind(',') + 1);
  const std::string range = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  return command
      .add_option_function<std::string>(
          names,
          [name, range, low, high, set = std::move(set)](const std::string& text) {
            const std::optional<std::uint64_t> n = parse_count(text, low, high);
            if (!n) throw CLI::ValidationError(name + ": " + range + " in decimal digits, not " + json_codec::quoted(text));
            set(*n);
          },
          help + " (" + std::to_string(low) + " to " + std::to_string(high) + ")")
      ->type_name("N");
}

void refuse_options_that_do_not_apply(CLI::App& command, std::vector<Applies> rules) {
  command.final_callback([rules = std::move(rules)] {
    for (const Applies& rule : rules)
      if (rule.option->count() > 0 && !rule.applies())
        throw CLI::ValidationError(rule.option->get_name(false, false) + " " + rule.why);
  });
}

CLI::Option* add_framing(CLI::App& command, io::Framing& framing) {
  using io::Framing;
  static const std::map<std::string, Framing> names{
      {"detect", Framing::detect}, {"fixed", Framing::fixed}, {"newline", Framing::newline}, {"crlf", Framing::crlf}};
  return command
      .add_option("--framing", framing,
                  "how records follow one another: fixed (back to back), newline (each followed by \"\\n\"), "
                  "crlf (each followed by \"\\r\\n\") or detect (the default: from the length and every record "
                  "boundary)")
      ->transform(plain(CLI::CheckedTransformer(names), "one of detect, fixed, newline, crlf")
                      .description("{detect,fixed,newline,crlf}"));
}

CLI::Option* add_factor(CLI::App& command, std::optional<std::string>& factor, const std::string& help) {
  return command.add_option("--factor", factor, help)
      ->check(CLI::Validator(
          [](std::string& value) {
            try {
              adjustment_from_factor(value);
              return std::string();
            } catch (const json_codec::CodecError& e) {
              // The reason alone: CLI11 names the option itself.
              return e.detail();
            }
          },
          "FACTOR"));
}

CLI::Option* add_output(CLI::App& command, std::string& output, const std::string& what) {
  return command.add_option("-o,--output", output, what + " (default: standard output); written whole or not at all");
}

CLI::App* add_request_command(CLI::App& app, RequestOptions& options, const std::string& name,
                              const std::string& description, const std::string& json_help, const std::string& writes) {
  CLI::App* command = app.add_subcommand(name, description);
  command->add_option("REQUEST", options.request, "request file, or - for stdin")->required();
  command->add_flag("--json", options.json, json_help);
  add_factor(*command, options.factor,
             "adjustment_factor for a request that gives none (one that gives another is refused), e.g. 1.0000");
  add_output(*command, options.output, "write " + writes + " to this file");
  return command;
}

// ---------------------------------------------------------------- the command model

namespace {

std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// The values a validator allows, when its description lists them: the
// "{fixed,newline,crlf}" at the end of a type name such as
// "ENUM:{fixed,newline,crlf}" (a map's "{a->1,b->2}" gives its keys).
std::string choices_of(const std::string& type_name) {
  if (type_name.empty() || type_name.back() != '}') return {};
  const std::size_t open = type_name.rfind('{');
  if (open == std::string::npos || (open > 0 && type_name[open - 1] != ':')) return {};
  std::string choices;
  std::string_view list(type_name);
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
    if (option->get_positional()) {
      model += "positional\t" + name + "\t" + option->get_name(true) + "\n";
      continue;
    }
    std::string names;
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
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); }))
    describe(*sub, sub->get_name(), model);
  return model;
}

void add_command_model(CLI::App& app) {
  // Thrown as --version throws its text; main prints it with a newline.
  app.add_flag_callback(
         "--command-model",
         [&app] {
           std::string model = command_model(app);
           if (!model.empty()) model.pop_back();
           throw CLI::CallForVersion(model, 0);
         },
         "print the command line's options as data")
      ->group("");
}

}  // namespace vornax21::cli
