/*
 * Adds shared options to a CLI11 subcommand. Each option is bound by reference to a variable of
 * the caller, which has to outlive the parse because CLI11 writes the value only then. A check
 * answers with a string: empty lets the value through, other text is the reason for refusal.
 */
#include "options.hpp"

#include <map>

#include "commands.hpp"
#include "io.hpp"
#include "requests.hpp"

namespace vornax21::cli {

CLI::Validator plain(CLI::Validator check, std::string message) {
  // Read before the move below, which takes `check` away.
  const std::string description = check.get_description();
  return CLI::Validator(
      [check = std::move(check), message = std::move(message)](std::string& value) {
        // `value` goes on by reference, so a transformer's rewriting of it survives the wrapping;
        // only the text of a failure is replaced.
        return check(value).empty() ? std::string() : message;
      },
      description);
}

// Both ends are accepted: with 1 and 256, 0 and 257 are refused.
CLI::Validator whole_number(std::size_t low, std::size_t high) {
  return plain(CLI::Range(low, high), "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
}

void add_framing(CLI::App& command, Framing& framing) {
  static const std::map<std::string, Framing> names{
      {"detect", Framing::detect}, {"fixed", Framing::fixed}, {"newline", Framing::newline}, {"crlf", Framing::crlf}};
  // A transform, not a check, because the name has to be replaced by its enum value before CLI11
  // converts it. Without the option `framing` keeps what the caller set.
  command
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
              // The block is dropped; only whether the factor encodes matters here.
              adjustment_from_factor(value);
              return std::string();
            } catch (const RunError& e) {
              // The message is "--factor: <why>"; CLI11 names the option itself.
              const std::string message = e.what();
              const std::size_t colon = message.find(": ");
              // Skips the colon and the space: in "--factor: <why>" the colon is at 8, so the text
              // from 10 on is kept. Later colons stay.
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
