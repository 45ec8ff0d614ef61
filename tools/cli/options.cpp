#include "options.hpp"

#include <map>

#include "commands.hpp"
#include "io.hpp"
#include "requests.hpp"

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

CLI::Option* add_framing(CLI::App& command, Framing& framing) {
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
            } catch (const RunError& e) {
              // The message is "--factor: <why>"; CLI11 names the option itself.
              const std::string message = e.what();
              const std::size_t colon = message.find(": ");
              return colon == std::string::npos ? message : message.substr(colon + 2);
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

}  // namespace vornax21::cli
