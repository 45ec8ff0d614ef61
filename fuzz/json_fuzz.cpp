// libFuzzer target: the JSON request codec of the command line on arbitrary
// text. It must never crash nor throw; a text it refuses gets a message; a
// text it accepts gives records that the codec writes back as a request
// which reads into the same bytes, and whose result it can print.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "codec/json_codec.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "json_fuzz: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace codec = vornax21::json_codec;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vornax21::Request request;
  const codec::ParseOutcome outcome = codec::parse_request(text, request);
  if (!outcome.ok) {
    if (outcome.error.empty()) fail("a refused text without a message");
    return 0;
  }
  const std::string again = codec::record_to_json(request.calc, &request.adjustment).dump();
  vornax21::Request reread;
  const codec::ParseOutcome second = codec::parse_request(again, reread);
  if (!second.ok) fail("the codec refuses its own request:", second.error);
  if (std::memcmp(&request.calc, &reread.calc, sizeof request.calc) != 0 ||
      std::memcmp(&request.adjustment, &reread.adjustment, sizeof request.adjustment) != 0)
    fail("the codec's own request reads into other bytes:", again);
  request.calculate();
  (void)codec::result_to_json(request.calc, request.version).dump();
  return 0;
}
