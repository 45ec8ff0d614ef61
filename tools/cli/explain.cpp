// explain: the calculation sheet of one request (tools/sheet).
#include <memory>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/requests.hpp"
#include "sheet/sheet.hpp"

namespace vornax21::cli {

namespace {

// As in calc, commit() comes last, so a failure while loading or explaining leaves the output
// uncommitted.
int run_explain(const RequestOptions& options) {
  io::refuse_same_file(options.request, options.output);
  io::Output out(options.output);
  LoadedRequest loaded = load_settled_request(options);
  // No calculate() call comes first here: the request is passed on as loaded and settled.
  const json_codec::Json sheet = sheet::explain(loaded.request);
  // dump() ends without a newline, so one is added for JSON.
  out.write(options.json ? sheet.dump(2) + "\n" : sheet::render_text(sheet));
  out.commit();
  return 0;
}

}  // namespace

Command add_explain(CLI::App& app) {
  auto options = std::make_shared<RequestOptions>();
  CLI::App* command =
      add_request_command(app, *options, "explain", "print the calculation sheet of one JSON request",
                          "print the trace, the road taken and the result as JSON", "the sheet");
  return {command, [options] { return run_explain(*options); }};
}

}  // namespace vornax21::cli
