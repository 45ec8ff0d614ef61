// libFuzzer target: the service's handlers (routing, admission, the codec,
// the error objects, the batch stream) on an arbitrary method, target,
// content type and body, without the network. Input: byte 0 picks the
// method, byte 1 how the batch body is split, then the target up to "\n",
// the Content-Type up to "\n", and the body.
//
// Fails when: a JSON answer is not JSON, a refusal is not an error object,
// a status is not one the service answers with, a batch's results depend on
// how its body arrived, a line's answer is neither a result nor an error
// object naming its line, records come back in other sizes; or on any
// sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "serve/batch.hpp"
#include "serve/service.hpp"

namespace {

using vornax21::serve::Json;
namespace serve = vornax21::serve;

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "serve_fuzz: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

serve::Service& service() {
  static serve::Service instance([] {
    serve::Limits limits;
    limits.max_body = 4096;  // small limits, so that inputs reach them
    limits.max_line = 600;
    return limits;
  }());
  return instance;
}

void check_response(const serve::Response& r) {
  static const std::set<unsigned> statuses{200, 400, 404, 405, 413, 415, 500};
  if (statuses.count(r.status) == 0) fail("an unexpected status", std::to_string(r.status));
  if (r.content_type != "application/json") return;
  const Json j = Json::parse(r.body, nullptr, false);
  if (j.is_discarded()) fail("a JSON answer that is not JSON:", r.body);
  if (r.status != 200 && !(j.is_object() && j.contains("error") && j.contains("field") && j["detail"].is_string()))
    fail("a refusal that is not an error object:", r.body);
  if (r.status == 500) fail("an internal error:", r.body);
}

// The batch's answer when its body arrives in pieces of at most `piece` bytes.
std::string batch(const serve::Admission& a, std::string_view body, std::size_t piece, std::optional<Json>& failure) {
  serve::BatchSplitter splitter(a.batch, service().limits(), std::nullopt);
  std::string out;
  const auto drain = [&] {
    while (splitter.ready()) {
      serve::Chunk chunk = splitter.take();
      serve::calculate_chunk(a.batch, service().limits(), chunk);
      out += chunk.out;
      if (chunk.failure) {
        if (!failure) failure = chunk.failure;
        return false;
      }
    }
    return true;
  };
  for (std::size_t at = 0; at < body.size();) {
    const std::span<char> room = splitter.room();
    const std::size_t n = std::min({room.size(), body.size() - at, piece});
    std::memcpy(room.data(), body.data() + at, n);
    splitter.commit(n);
    at += n;
    if (n % 7 == 0) splitter.flush();
    if (!drain()) return out;
  }
  splitter.end();
  drain();
  return out;
}

void check_batch(const serve::Admission& a, std::string_view body, std::size_t piece) {
  std::optional<Json> whole_failure, split_failure;
  const std::string whole = batch(a, body, body.size() + 1, whole_failure);
  const std::string split = batch(a, body, piece, split_failure);
  if (a.batch.kind == serve::BatchKind::lines) {
    if (whole != split) fail("JSON lines answered differently when split:", std::string(body.substr(0, 200)));
    std::size_t start = 0;
    while (start < whole.size()) {
      const std::size_t end = whole.find('\n', start);
      if (end == std::string::npos) fail("an answer line without its newline");
      const Json line = Json::parse(whole.substr(start, end - start), nullptr, false);
      if (!line.is_object() || !(line.contains("return_code") || (line.contains("error") && line["line"].is_number())))
        fail("a line's answer is neither a result nor an error object with its line:", whole.substr(start, end - start));
      start = end + 1;
    }
    return;
  }
  // Records: the whole body was judged on its length, the split one as a
  // stream; where both calculate, they agree, record for record.
  const std::size_t shorter = std::min(whole.size(), split.size());
  if (whole.compare(0, shorter, split, 0, shorter) != 0) fail("records answered differently when split");
  if (whole.size() > body.size() || split.size() > body.size()) fail("more bytes out than in");
  if (!whole_failure && whole.size() != body.size()) fail("records lost without a refusal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static constexpr std::string_view methods[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS"};
  const std::string_view method = methods[data[0] % std::size(methods)];
  const std::size_t piece = 1 + data[1] * 37u;
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t target_end = rest.find('\n');
  if (target_end == std::string_view::npos) return 0;
  const std::string target(rest.substr(0, target_end));
  rest.remove_prefix(target_end + 1);
  const std::size_t type_end = rest.find('\n');
  const std::string type(rest.substr(0, type_end));
  const std::string_view body = type_end == std::string_view::npos ? std::string_view{} : rest.substr(type_end + 1);

  serve::Head head;
  head.method = method;
  head.target = target;
  head.content_type = type;
  head.content_length = body.size();
  head.has_body = !body.empty();
  const serve::Admission admission = service().admit(head);
  if (admission.refusal) {
    check_response(*admission.refusal);
    return 0;
  }
  if (admission.endpoint == serve::Endpoint::batch) {
    check_batch(admission, body, piece);
    return 0;
  }
  if (admission.body_limit && body.size() > *admission.body_limit) return 0;  // the HTTP layer answers 413
  check_response(service().respond(admission, body));
  return 0;
}
