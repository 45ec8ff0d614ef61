// calc: one request through VORNAX21, its result printed.
#include <memory>

#include "commands.hpp"
#include "options.hpp"
#include "requests.hpp"
#include "sheet.hpp"

namespace vornax21::cli {

Command add_calc(CLI::App& app) {
  auto options = std::make_shared<CalcOptions>();
  CLI::App* command = app.add_subcommand("calc", "calculate one JSON request and print the result");
  command->add_option("REQUEST", options->request, "request file, or - for stdin")->required();
  command->add_flag("--json", options->json, "print the result as JSON");
  add_factor(*command, options->factor,
             "adjustment_factor for a request that gives none (one that gives another is refused), e.g. 1.0000");
  add_output(*command, options->output, "write the result to this file");
  return {command, [options] { return run_calc(*options); }};
}

int run_calc(const CalcOptions& options) {
  refuse_same_file(options.request, options.output);
  Output out(options.output);
  LoadedRequest loaded = load_request(options.request);
  settle_factor(loaded, options.factor, input_name(options.request));
  loaded.request.calculate();
  const json_codec::Json result = json_codec::result_to_json(loaded.request.calc, loaded.request.version);
  out.write(options.json ? result.dump(2) + "\n" : sheet::result_table(result));
  out.commit();
  return 0;
}

}  // namespace vornax21::cli
