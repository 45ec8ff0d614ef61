// The service's handlers, apart from the network: which endpoint a request
// names, whether its head is admitted, and the answer to a request whose
// body is at hand. The HTTP layer (server.cpp) only reads and writes; every
// answer comes from here (and from batch.hpp for /v1/batch), so the fuzz
// target and the tests drive the same code as the server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/json_codec.hpp"
#include "io/framing.hpp"
#include "serve/metrics.hpp"

namespace vornax21::serve {

using json_codec::Json;

// A JSON answer as text, never throwing: an error's detail may quote bytes a
// client sent that are no UTF-8; they become U+FFFD.
inline std::string json_text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The limits that the handlers apply (the HTTP layer keeps its own: time,
// header size, connections).
struct Limits {
  std::uint64_t max_body = json_codec::kMaxRequestBytes;  // the body of /v1/calc and /v1/explain
  std::size_t max_line = json_codec::kMaxRequestBytes;    // one line of a JSON Lines batch (a request, as for calc)
};

// The error kinds of HTTP refusals, which the service adds to the codec's
// (json_codec::kind: a body, line or header over its limit is too_large, a
// batch body that is not whole records bad_records).
namespace kind {
inline constexpr std::string_view bad_request = "bad_request";  // not HTTP, or a bad query parameter
inline constexpr std::string_view not_found = "not_found";
inline constexpr std::string_view method_not_allowed = "method_not_allowed";
inline constexpr std::string_view unsupported_media_type = "unsupported_media_type";
inline constexpr std::string_view timeout = "timeout";
inline constexpr std::string_view misdirected_request = "misdirected_request";  // a Host that is not this service
inline constexpr std::string_view service_unavailable = "service_unavailable";  // at the connection cap
inline constexpr std::string_view internal = "internal";
}  // namespace kind

struct Response {
  unsigned status = 200;
  std::string_view content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string_view, std::string>> headers;  // beyond Content-Type and Content-Length
};

// The contracts' error object as a response with its status.
Response error_response(unsigned status, std::string_view kind, const std::string& field, const std::string& detail);

// What /v1/batch reads: 500-byte records or JSON Lines.
enum class BatchKind : std::uint8_t { records, lines };

struct BatchPlan {
  BatchKind kind = BatchKind::records;
  io::Framing framing = io::Framing::detect;  // records: ?framing=
  std::optional<std::string> factor;            // ?factor=, as given
  VORNAX21_AdjustmentBlock adjustment{};        // records: the block ?factor= fills
};

// A request's head as the HTTP layer read it.
struct Head {
  std::string_view method;
  std::string_view target;  // path and query, as sent
  std::string_view content_type;
  std::optional<std::uint64_t> content_length;  // when declared
  bool has_body = false;                        // a declared length above 0, or a chunked body
};

// What the service makes of a head: refused (the answer goes out before the
// body is read), or admitted with the limit its body may reach.
struct Admission {
  Endpoint endpoint = Endpoint::unknown;
  bool head_only = false;                   // HEAD: the answer of GET without its body
  std::optional<Response> refusal;
  std::optional<std::uint64_t> body_limit;  // none: no limit (batch)
  std::optional<std::string> factor;        // /v1/calc, /v1/explain: ?factor=, as given
  BatchPlan batch;
};

class Service {
 public:
  explicit Service(Limits limits);

  Admission admit(const Head& head) const;
  // The answer to an admitted request other than /v1/batch, its whole body at hand.
  Response respond(const Admission& admission, std::string_view body);

  const Limits& limits() const { return limits_; }
  Metrics& metrics() { return metrics_; }

 private:
  Response calculate(std::string_view body, bool explain, const std::optional<std::string>& factor);

  Limits limits_;
  Metrics metrics_;
  std::string layout_, examples_, version_, openapi_;
};

}  // namespace vornax21::serve
