// explain: the calculation sheet of one request.
#include <iostream>

#include "commands.hpp"
#include "sheet.hpp"

namespace vornax21::cli {

int run_explain(const ExplainOptions& options) {
  Request request = load_request(options.request);
  const json_codec::Json sheet = sheet::explain(request);
  std::cout << (options.json ? sheet.dump(2) + "\n" : sheet::render_text(sheet));
  return 0;
}

}  // namespace vornax21::cli
