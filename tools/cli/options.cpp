/*
 * Builds options shared by the subcommands on top of CLI11, and describes the finished command
 * line as tab-separated text. A count or size option binds its range to a parser and goes through
 * add_parsed, whose callback either hands the number to the caller's setter or throws
 * CLI::ValidationError. Variables bound to options are written during parsing, so they must still
 * exist then. Rules between options wait for the command's final callback, when it is known which
 * were given. The description is read from the same CLI11 objects that do the parsing, so it
 * follows changes to them.
 */
#include "cli/options.hpp"

#include <cstddef>
#include <map>
#include <string_view>

#include "cli/commands.hpp"
#include "cli/requests.hpp"
#include "codec/json_codec.hpp"

namespace vornax21::cli {

CLI::Validator plain(CLI::Validator check, std::string message) {
  // Read before the constructor call: arguments are evaluated in no fixed order, so reading it
  // there could find `check` already moved from.
  const std::string description = check.get_description();
  // CLI11 takes an empty string as success. The value goes through by reference, so a transformer
  // wrapped here, as in add_framing, still rewrites it; only the text of a failure is replaced.
  return CLI::Validator(
      [check = std::move(check), message = std::move(message)](std::string& value) {
        return check(value).empty() ? std::string() : message;
      },
      description);
}

std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t low, std::uint64_t high) {
  // UINT64_MAX has 20 digits, so a longer text is refused unread, even when it is mostly leading
  // zeros.
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests n * 10 + digit for overflow without computing it. With n = 1844674407370955161, a 5
    // gives exactly UINT64_MAX and passes; for a 6 the quotient is one less than n, and the text
    // is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  if (n < low || n > high) return std::nullopt;
  return n;
}

namespace {

// An option read by `parse` (a count or a size) and handed to `set`; any
// other value is a usage error naming the option, what it takes
// (`takes`: "a whole number from 1 to 256") and the value given.
CLI::Option* add_parsed(CLI::App& command, const std::string& names,
                        std::function<std::optional<std::uint64_t>(std::string_view)> parse, const std::string& takes,
                        std::function<void(std::uint64_t)> set, const std::string& help, const std::string& type) {
  // The long name names the option in messages, hidden options too.
  const std::string name = names.substr(names.rfind(',') + 1);
  // The callback runs later, while the command line is parsed, so it owns copies of what it needs.
  // `set` is reached only with an accepted number: a refused value leaves the target as it was.
  return command
      .add_option_function<std::string>(
          names,
          [name, takes, parse = std::move(parse), set = std::move(set)](const std::string& text) {
            const std::optional<std::uint64_t> n = parse(text);
            if (!n) throw CLI::ValidationError(name + ": " + takes + ", not " + json_codec::quoted(text));
            set(*n);
          },
          help)
      ->type_name(type);
}

// The units of a size, each 1024 times the one before: "k", "kb", "ki" and
// "kib" for KiB, and so on.
constexpr char kSizeUnits[] = "kmgt";

// "16 MiB", or the bytes where it is no whole number of a unit.
std::string size_text(std::uint64_t bytes) {
  static constexpr const char* names[] = {"KiB", "MiB", "GiB", "TiB"};
  // From the largest unit down, so 1048576 becomes "1 MiB" and not "1024 KiB", while 1536 divides
  // by none and stays "1536 bytes". Zero divides by each unit, hence the separate test that keeps
  // it "0 bytes".
  for (int u = 3; u >= 0; --u) {
    const std::uint64_t unit = std::uint64_t{1} << (10 * (u + 1));
    if (bytes != 0 && bytes % unit == 0) return std::to_string(bytes / unit) + " " + names[u];
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

CLI::Option* add_count(CLI::App& command, const std::string& names, std::uint64_t low, std::uint64_t high,
                       std::function<void(std::uint64_t)> set, const std::string& help) {
  // The same two bounds go into the check, the refusal and the help text, so what the user reads
  // is what is enforced.
  return add_parsed(
      command, names, [low, high](std::string_view text) { return parse_count(text, low, high); },
      "a whole number from " + std::to_string(low) + " to " + std::to_string(high) + " in decimal digits",
      std::move(set), help + " (" + std::to_string(low) + " to " + std::to_string(high) + ")", "N");
}

// Splits the text where the digits end, then scales. "8MiB" gives the digits "8" and the unit
// "mib"; "m" is at index 1 of kSizeUnits, so the factor is 1 << 20 and the result 8388608.
std::optional<std::uint64_t> parse_size(std::string_view text, std::uint64_t low, std::uint64_t high) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  std::string unit(text.substr(digits));
  for (char& c : unit) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  std::uint64_t factor = 1;
  if (!unit.empty() && unit != "b") {
    // The length leaves out the terminating NUL, which would otherwise count as a fifth unit
    // letter.
    const char* at = std::char_traits<char>::find(kSizeUnits, sizeof kSizeUnits - 1, unit[0]);
    const std::string_view rest = std::string_view(unit).substr(1);
    if (at == nullptr || !(rest.empty() || rest == "b" || rest == "i" || rest == "ib")) return std::nullopt;
    factor = std::uint64_t{1} << (10 * (at - kSizeUnits + 1));
  }
  // The range applies to bytes, not to the number before the unit, so the full 64-bit range is
  // allowed here. A unit without digits, such as "k", passes an empty text and is refused.
  const std::optional<std::uint64_t> n = parse_count(text.substr(0, digits), 0, UINT64_MAX);
  // Dividing the limit first keeps the product from overflowing: n <= high / factor means n *
  // factor <= high. With high at 1 GiB, "2G" compares 2 with 1 and is refused before any
  // multiplication.
  if (!n || *n > high / factor || *n * factor < low) return std::nullopt;
  return *n * factor;
}

CLI::Option* add_size(CLI::App& command, const std::string& names, std::uint64_t low, std::uint64_t high,
                      std::function<void(std::uint64_t)> set, const std::string& help) {
  const std::string range = size_text(low) + " to " + size_text(high);
  return add_parsed(
      command, names, [low, high](std::string_view text) { return parse_size(text, low, high); },
      "a size from " + range + ": decimal digits, and k, M, G or T after them for KiB, MiB, GiB or TiB",
      std::move(set), help + " (" + range + "; k, M, G, T: KiB, MiB, GiB, TiB)", "SIZE");
}

void refuse_options_that_do_not_apply(CLI::App& command, std::vector<Applies> rules) {
  // CLI11 keeps one final callback for a command, so a second call for the same command replaces
  // these rules; pass them together. They are tested in order and the first one broken is
  // reported.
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
  // The transformer turns the name into its enum value before it is stored. The description must
  // end with the list in braces: it becomes the end of the option's type name, where choices_of
  // looks for the values.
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
            // A trial conversion whose result is dropped: the option keeps the text, and the
            // command converts it again when it needs the block. Only a CodecError becomes a usage
            // error here.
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

// Without a newline, find gives npos and the whole text is returned.
std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// The values a validator allows, when its description lists them: the
// "{fixed,newline,crlf}" at the end of a type name such as
// "ENUM:{fixed,newline,crlf}" (a map's "{a->1,b->2}" gives its keys).
std::string choices_of(const std::string& type_name) {
  if (type_name.empty() || type_name.back() != '}') return {};
  const std::size_t open = type_name.rfind('{');
  // The list must start the type name or follow a colon. In "N in {1,2}" a space comes before the
  // brace, so no choices are given.
  if (open == std::string::npos || (open > 0 && type_name[open - 1] != ':')) return {};
  std::string choices;
  std::string_view list(type_name);
  // Drops both braces. For "ENUM:{a->1,b->2}" open is 5 and the size 16, which leaves the 9
  // characters "a->1,b->2"; the loop then keeps "a b".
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

// Appends one line for the command, then one for each visible option, as in "option", "calc",
// "-o,--output", "value" with tabs between. CLI11 stores names without dashes, so they are put
// back here.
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
    // An option that takes at most zero values is a flag; the others get "value" and, where their
    // type name lists them, the choices.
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
  // With a filter CLI11 goes through the subcommands that exist; without one it would return those
  // parsed. One level is visited, so a subcommand of a subcommand would not appear.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); }))
    describe(*sub, sub->get_name(), model);
  return model;
}

void add_command_model(CLI::App& app) {
  // Thrown as --version throws its text; main prints it with a newline.
  app.add_flag_callback(
         "--command-model",
         [&app] {
           // Built when the flag is met, not when it is added: main adds this flag before the
           // subcommands, and the reference to `app` lets the model include them.
           std::string model = command_model(app);
           if (!model.empty()) model.pop_back();
           throw CLI::CallForVersion(model, 0);
         },
         "print the command line's options as data")
      ->group("");
}

}  // namespace vornax21::cli
