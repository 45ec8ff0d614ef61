/*
 * Turns JSON text into a request, with refusals in the form the commands print. Loading reads the
 * text, parses it, and only then settles the factor, because that depends on whether the request
 * gave its own.
 */
#include "cli/requests.hpp"

#include "cli/commands.hpp"
#include "io/files.hpp"

namespace vornax21::cli {

LoadedRequest parse_request_text(const std::string& text, const std::string& name, std::uint64_t line) {
  LoadedRequest loaded;
  const json_codec::ParseOutcome outcome = json_codec::parse_request(text, loaded.request);
  if (!outcome.ok) throw io::InputError(json_codec::refusal_message(name, line, outcome));
  loaded.factor_given = outcome.factor_given;
  return loaded;
}

LoadedRequest load_request(const std::string& path) {
  const std::string text = io::read_small(path, kMaxRequestBytes);
  // Tested before parsing, so the parser is not given an over-long text; exactly kMaxRequestBytes
  // is accepted.
  if (text.size() > kMaxRequestBytes) throw io::InputError(io::input_name(path) + ": " + too_large_detail());
  return parse_request_text(text, io::input_name(path));
}

LoadedRequest load_settled_request(const RequestOptions& options) {
  LoadedRequest loaded = load_request(options.request);
  try {
    json_codec::settle_adjustment_factor(loaded.request, loaded.factor_given, options.factor);
  } catch (const json_codec::CodecError& e) {
    // Rethrown as InputError so that main ends with status 1; a CodecError left alone would end
    // with 2.
    throw io::InputError(io::input_name(options.request) + ": " + e.what());
  }
  return loaded;
}

VORNAX21_AdjustmentBlock adjustment_from_factor(const std::string& factor) {
  return json_codec::adjustment_from_factor(factor, "--factor");
}

}  // namespace vornax21::cli
