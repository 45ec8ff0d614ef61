// calc, encode and decode: one request through VORNAX21, and the codec
// between JSON requests and records.
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>

#include "commands.hpp"
#include "sheet.hpp"

namespace vornax21::cli {

using json_codec::Json;

Request parse_request_text(const std::string& text, const std::string& where) {
  Request request;
  const json_codec::ParseOutcome outcome = json_codec::parse_request(text, request);
  if (!outcome.ok) throw InputError(where + ": " + outcome.error);
  return request;
}

Request load_request(const std::string& path) { return parse_request_text(read_all(path), path == "-" ? "stdin" : path); }

VORNAX21_AdjustmentBlock adjustment_from_factor(const std::string& factor) {
  VORNAX21_AdjustmentBlock block;
  std::memset(&block, ' ', sizeof block);
  try {
    const auto& f = layout::adjustment_block::adjustment_factor;
    json_codec::encode_field(f, Json(factor), reinterpret_cast<char*>(&block) + f.offset, "--factor");
  } catch (const json_codec::CodecError& e) {
    throw InputError(e.what());
  }
  return block;
}

int run_calc(const CalcOptions& options) {
  Request request = load_request(options.request);
  request.calculate();
  const Json result = json_codec::result_to_json(request.calc, request.version);
  std::cout << (options.json ? result.dump(2) + "\n" : sheet::result_table(result));
  return 0;
}

int run_encode(const EncodeOptions& options) {
  const std::string text = read_all(options.request);
  const std::string name = options.request == "-" ? "stdin" : options.request;
  Output out(options.output);
  const auto emit = [&](const Request& r) {
    out.write(&r.calc, sizeof r.calc);
    if (options.newline) out.write("\n");
  };
  if (!options.jsonl) {
    emit(parse_request_text(text, name));
  } else {
    std::istringstream lines(text);
    std::string line;
    for (std::size_t number = 1; std::getline(lines, line); ++number)
      emit(parse_request_text(line, name + ": line " + std::to_string(number)));
  }
  out.commit();
  return 0;
}

int run_decode(const DecodeOptions& options) {
  const std::string bytes = read_all(options.input);
  const std::string name = options.input == "-" ? "stdin" : options.input;
  FramingScan scan(bytes.size(), options.framing);
  scan.feed(0, bytes);
  const Framing framing = scan.result(name);
  check_whole_records(name, bytes.size(), framing);
  const std::size_t stride = stride_of(framing);
  const std::size_t count = bytes.size() / stride;
  if (count == 0) throw InputError(name + ": no record (a record is 500 bytes)");
  std::optional<VORNAX21_AdjustmentBlock> adjustment;
  if (!options.factor.empty()) adjustment = adjustment_from_factor(options.factor);
  std::string text;
  for (std::size_t k = 0; k < count; ++k) {
    check_separator(name, bytes.data() + k * stride, k, framing);
    VORNAX21_CalcRecord record;
    std::memcpy(&record, bytes.data() + k * stride, sizeof record);
    const Json j = json_codec::record_to_json(record, adjustment ? &*adjustment : nullptr);
    text += (count == 1 && !options.jsonl ? j.dump(2) : j.dump()) + "\n";
  }
  std::cout << text;
  return 0;
}

}  // namespace vornax21::cli
