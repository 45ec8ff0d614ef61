#include "requests.hpp"

#include <cstring>

#include "commands.hpp"

namespace vornax21::cli {

namespace {

std::string where(const std::string& name, std::uint64_t line) {
  return line == 0 ? name : name + ": line " + std::to_string(line);
}

}  // namespace

std::string refusal_message(const std::string& name, std::uint64_t line, const json_codec::ParseOutcome& outcome) {
  if (outcome.kind == json_codec::kind::bad_json && outcome.line != 0) {
    // Lines of JSON Lines hold no newline: the column is the line's own.
    const std::uint64_t at = line == 0 ? outcome.line : line;
    return name + ": line " + std::to_string(at) + ", column " + std::to_string(outcome.column) + ": " + outcome.detail;
  }
  return where(name, line) + ": " + outcome.error;
}

LoadedRequest parse_request_text(const std::string& text, const std::string& name, std::uint64_t line) {
  LoadedRequest loaded;
  const json_codec::ParseOutcome outcome = json_codec::parse_request(text, loaded.request);
  if (!outcome.ok) throw InputError(refusal_message(name, line, outcome));
  loaded.factor_given = outcome.factor_given;
  return loaded;
}

LoadedRequest load_request(const std::string& path) {
  const std::string text = read_small(path, kMaxRequestBytes);
  if (text.size() > kMaxRequestBytes) throw InputError(input_name(path) + ": " + too_large_detail());
  return parse_request_text(text, input_name(path));
}

void settle_factor(LoadedRequest& loaded, const std::optional<std::string>& factor, const std::string& name,
                   std::uint64_t line) {
  try {
    json_codec::settle_adjustment_factor(loaded.request, loaded.factor_given, factor);
  } catch (const json_codec::CodecError& e) {
    throw InputError(where(name, line) + ": " + e.what());
  }
}

LoadedRequest load_settled_request(const RequestOptions& options) {
  LoadedRequest loaded = load_request(options.request);
  settle_factor(loaded, options.factor, input_name(options.request));
  return loaded;
}

VORNAX21_AdjustmentBlock adjustment_from_factor(const std::string& factor) {
  VORNAX21_AdjustmentBlock block;
  std::memset(&block, ' ', sizeof block);
  try {
    const auto& f = layout::adjustment_block::adjustment_factor;
    json_codec::encode_field(f, json_codec::Json(factor), reinterpret_cast<char*>(&block) + f.offset, "--factor");
  } catch (const json_codec::CodecError& e) {
    throw RunError(e.what());
  }
  return block;
}

}  // namespace vornax21::cli
