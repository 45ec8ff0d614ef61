// explain: the calculation sheet of one request (tools/sheet).
#include <memory>

#include "commands.hpp"
#include "options.hpp"
#include "requests.hpp"
#include "sheet.hpp"

namespace vornax21::cli {

Command add_explain(CLI::App& app) {
  auto options = std::make_shared<ExplainOptions>();
  CLI::App* command = app.add_subcommand("explain", "print the calculation sheet of one JSON request");
  command->add_option("REQUEST", options->request, "request file, or - for stdin")->required();
  command->add_flag("--json", options->json, "print the trace, the road taken and the result as JSON");
  add_factor(*command, options->factor,
             "adjustment_factor for a request that gives none (one that gives another is refused), e.g. 1.0000");
  add_output(*command, options->output, "write the sheet to this file");
  return {command, [options] { return run_explain(*options); }};
}

int run_explain(const ExplainOptions& options) {
  refuse_same_file(options.request, options.output);
  Output out(options.output);
  LoadedRequest loaded = load_request(options.request);
  settle_factor(loaded, options.factor, input_name(options.request));
  const json_codec::Json sheet = sheet::explain(loaded.request);
  out.write(options.json ? sheet.dump(2) + "\n" : sheet::render_text(sheet));
  out.commit();
  return 0;
}

}  // namespace vornax21::cli
