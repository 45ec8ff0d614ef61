// calc: one request through VORNAX21, its result printed.
#include <memory>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/requests.hpp"
#include "sheet/sheet.hpp"

namespace vornax21::cli {

namespace {

// The status is 0 whenever nothing throws, whatever outcome the calculated record carries.
int run_calc(const RequestOptions& options) {
  io::refuse_same_file(options.request, options.output);
  io::Output out(options.output);
  LoadedRequest loaded = load_settled_request(options);
  // Must come before result_to_json(), which reads the calc and version records of this same
  // request.
  loaded.request.calculate();
  const json_codec::Json result = json_codec::result_to_json(loaded.request.calc, loaded.request.version);
  out.write(options.json ? result.dump(2) + "\n" : sheet::result_table(result));
  out.commit();
  return 0;
}

}  // namespace

Command add_calc(CLI::App& app) {
  // Parsing fills these options after this function has returned, so the returned lambda shares
  // ownership and keeps them alive until the run.
  auto options = std::make_shared<RequestOptions>();
  CLI::App* command = add_request_command(app, *options, "calc", "calculate one JSON request and print the result",
                                          "print the result as JSON", "the result");
  return {command, [options] { return run_calc(*options); }};
}

}  // namespace vornax21::cli
