// explain: the calculation sheet of one request (tools/sheet).
#include <memory>

#include "commands.hpp"
#include "options.hpp"
#include "requests.hpp"
#include "sheet.hpp"

namespace vornax21::cli {

Command add_explain(CLI::App& app) {
  // The returned callback holds a share of the options, which are filled in only when the command
  // line is parsed.
  auto options = std::make_shared<ExplainOptions>();
  CLI::App* command =
      add_request_command(app, *options, "explain", "print the calculation sheet of one JSON request",
                          "print the trace, the road taken and the result as JSON", "the sheet");
  return {command, [options] { return run_explain(*options); }};
}

int run_explain(const ExplainOptions& options) {
  refuse_same_file(options.request, options.output);
  Output out(options.output);
  LoadedRequest loaded = load_settled_request(options);
  const json_codec::Json sheet = sheet::explain(loaded.request);
  // The JSON and the text come from the same sheet object, so the two forms cannot disagree about
  // the calculation.
  out.write(options.json ? sheet.dump(2) + "\n" : sheet::render_text(sheet));
  out.commit();
  return 0;
}

}  // namespace vornax21::cli
