/*
 * Answers requests in two steps. admit() looks at the head alone and either refuses it or returns
 * an Admission with the endpoint, the body limit and the checked parameters; respond() then takes
 * that Admission and the whole body and builds the Response. Texts that do not depend on a request
 * are made once in the constructor, while calc and explain run the sheet code and count their
 * return codes in the metrics. For /v1/batch only the settings are prepared here, in a.batch.
 */
#include "serve/service.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

#include "serve/assets.hpp"
#include "serve/openapi.hpp"
#include "sheet/answer.hpp"
#include "sheet/sheet.hpp"

namespace vornax21::serve {

namespace {

constexpr std::string_view kJson = "application/json";

// The page may run only its own script and styles, and talk only to this
// service: a #request= link is anyone's to craft. The policy is the page's
// policy.txt (one line), which the page without a server carries too.
std::string page_policy() {
  // Trailing line ends are cut because the text becomes a header value, which cannot hold them.
  std::string_view text = asset(page_assets(), "policy.txt");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

struct RouteEntry {
  std::string_view path;
  Endpoint endpoint;
  bool post;  // POST only; the others answer GET and HEAD
};

// Paths match exactly and undecoded: "/v1/calc/" and "/v1/%63alc" both miss and get a 404.
constexpr RouteEntry kRoutes[] = {
    {"/", Endpoint::page, false},          {"/app.js", Endpoint::script, false},
    {"/app.css", Endpoint::style, false},  {"/icon.svg", Endpoint::icon, false},
    {"/v1/calc", Endpoint::calc, true},
    {"/v1/explain", Endpoint::explain, true}, {"/v1/batch", Endpoint::batch, true},
    {"/v1/layout", Endpoint::layout, false}, {"/v1/examples", Endpoint::examples, false},
    {"/v1/version", Endpoint::version, false}, {"/healthz", Endpoint::healthz, false},
    {"/metrics", Endpoint::metrics, false},  {"/v1/openapi.json", Endpoint::openapi, false},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The media type of a Content-Type value, without parameters, in lower case.
std::string media_type(std::string_view value) {
  // " Application/JSON ; charset=utf-8" becomes "application/json": the parameters go first, then
  // the blanks around the rest. A value with nothing left gives an empty string, which admit()
  // words as a body without a Content-Type.
  value = value.substr(0, value.find(';'));
  const std::size_t first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  value = value.substr(first, value.find_last_not_of(" \t") + 1 - first);
  std::string out(value);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// "%2E" and "+" in a query component; nullopt for a broken escape.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%') {
      unsigned byte = 0;
      const char* digits = text.data() + i + 1;
      // The bounds test comes first, so from_chars never reads past the view: "%2" at the end
      // fails it. "%2G" fails the second test, since from_chars stops after one digit instead of
      // two.
      if (i + 2 >= text.size() || std::from_chars(digits, digits + 2, byte, 16).ptr != digits + 2)
        return std::nullopt;
      out.push_back(static_cast<char>(byte));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The parameters of a query string; a refusal names the one that is wrong.
std::map<std::string, std::string> query_parameters(std::string_view query, std::optional<Response>& refusal) {
  // Splitting comes before decoding, so %26 and %3D can stand inside a name or value. Empty pairs
  // are skipped and a name without "=" gets an empty value: "a&&b=1" gives a="" and b="1". A
  // refusal also returns an empty map, so the caller must test refusal first.
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::optional<std::string> name = percent_decoded(pair.substr(0, eq));
    const std::optional<std::string> value =
        percent_decoded(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!name || !value) {
      refusal = error_response(400, kind::bad_request, {}, "the query holds a broken %-escape");
      return {};
    }
    // Names are compared after decoding, so "factor=1&f%61ctor=2" counts as given twice.
    if (!out.emplace(*name, *value).second) {
      refusal = error_response(400, kind::bad_request, {}, "?" + *name + "= is given twice");
      return {};
    }
  }
  return out;
}

const std::map<std::string_view, io::Framing> kFramings{
    {"detect", io::Framing::detect}, {"fixed", io::Framing::fixed},
    {"newline", io::Framing::newline}, {"crlf", io::Framing::crlf}};

std::string dumped(const Json& j) { return json_text(j) + "\n"; }

Response json_response(std::string body) {
  Response r;
  r.body = std::move(body);
  return r;
}

// The example requests, each with the return code it gets; "typical" first.
std::string examples_json() {
  std::vector<Asset> files(example_assets().begin(), example_assets().end());
  std::sort(files.begin(), files.end(), [](const Asset& a, const Asset& b) { return a.name < b.name; });
  // A stable partition keeps the rest in name order: a, typical, z becomes typical, a, z.
  std::stable_partition(files.begin(), files.end(), [](const Asset& a) { return a.name == "typical.json"; });
  Json list = Json::array();
  for (const Asset& file : files) {
    Request request;
    const json_codec::ParseOutcome outcome = json_codec::parse_request(file.bytes, request);
    // An example that does not parse is left out of the list without an error.
    if (!outcome.ok) continue;
    request.calculate();
    const std::string code(request.return_code());
    std::string name(file.name.substr(0, file.name.rfind('.')));
    list.push_back({{"name", name},
                    {"return_code", code},
                    {"meaning", json_codec::return_code_text(code)},
                    {"request", Json::parse(file.bytes)}});
  }
  return dumped({{"examples", list}});
}

std::string version_json() {
  // Both ids are read from the layout text that /v1/layout serves, so the two endpoints agree.
  const Json layout = Json::parse(VORNAX21_layout());
  return dumped({{"software_version", VORNAX21_VERSION_STRING},
                 {"library_version", VORNAX21_version()},
                 {"calc_version_id", layout["calc_version_id"]},
                 {"layout_format", layout["format"]},
                 {"sheet_format_version", sheet::kFormatVersion}});
}

Response asset_response(std::string_view name, std::string_view type) {
  Response r;
  r.content_type = type;
  r.body = std::string(asset(page_assets(), name));
  // Made on the first call and shared by later ones; the language runs this initialization once
  // even when threads arrive together.
  static const std::string policy = page_policy();
  r.headers.emplace_back("Content-Security-Policy", policy);
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  r.headers.emplace_back("Cache-Control", "no-cache");
  return r;
}

}  // namespace

// field is left empty when no single field is at fault. This needs no Service, so the listener
// also uses it for the 503 of a connection over the cap.
Response error_response(unsigned status, std::string_view error_kind, const std::string& field,
                        const std::string& detail) {
  Response r;
  r.status = status;
  r.body = dumped(json_codec::error_object(error_kind, field, detail));
  return r;
}

// The four fixed answers are built here, so a base document that does not parse throws at
// construction and not while a request is answered.
Service::Service(Limits limits)
    : limits_(limits), layout_(std::string(VORNAX21_layout()) + "\n"), examples_(examples_json()),
      version_(version_json()), openapi_(dumped(openapi_document(asset(page_assets(), "openapi.json")))) {}

// Checks run in order: path (404), method (405), query syntax (400), then what the endpoint itself
// takes. A failure sets a.refusal and ends the checks, so the caller must test it before using the
// other members.
Admission Service::admit(const Head& head) const {
  Admission a;
  const std::size_t question = head.target.find('?');
  const std::string_view path = head.target.substr(0, question);
  const std::string_view query = question == std::string_view::npos ? std::string_view{} : head.target.substr(question + 1);
  const auto route = std::find_if(std::begin(kRoutes), std::end(kRoutes), [&](const RouteEntry& r) { return r.path == path; });
  if (route == std::end(kRoutes)) {
    // The path is not repeated: an answer holds nothing that a link can choose.
    a.refusal = error_response(404, kind::not_found, {}, "no such endpoint; GET /v1/openapi.json lists them");
    return a;
  }
  a.endpoint = route->endpoint;
  const bool get = head.method == "GET", is_head = head.method == "HEAD", post = head.method == "POST";
  if (route->post ? !post : !(get || is_head)) {
    a.refusal = error_response(405, kind::method_not_allowed, {},
                               std::string(path) + " answers " + (route->post ? "POST" : "GET and HEAD") + ", not " +
                                   std::string(head.method.substr(0, 20)));
    a.refusal->headers.emplace_back("Allow", route->post ? "POST" : "GET, HEAD");
    return a;
  }
  // Only a mark: respond() does not read it and builds the same answer for HEAD as for GET.
  a.head_only = is_head;
  a.body_limit = limits_.max_body;
  std::map<std::string, std::string> parameters = query_parameters(query, a.refusal);
  if (a.refusal) return a;
  // The refusal names the first parameter in name order, not in the order given: "?b=1&a=2" is
  // refused for a.
  if (!route->post) {
    // The page and the GET endpoints take no parameters.
    if (!parameters.empty())
      a.refusal = error_response(400, kind::bad_request, {},
                                 std::string(path) + " takes no query parameters, not ?" +
                                     parameters.begin()->first.substr(0, 40) + "=");
    return a;
  }

  const std::string type = media_type(head.content_type);
  const auto refuse_type = [&](std::string_view wanted) {
    a.refusal = error_response(415, kind::unsupported_media_type, {},
                               std::string(path) + " reads " + std::string(wanted) + ", not " +
                                   (type.empty() ? std::string("a body without a Content-Type") : type.substr(0, 100)));
  };

  const Field& factor_field = layout::adjustment_block::adjustment_factor;
  // ?factor= as an adjustment_factor, refused before the body is read when it is none.
  const auto read_factor = [&](const std::string& value, char* dest) {
    try {
      // Json(value) is a JSON string, so the codec is given text and not a number. dest must have
      // room for the whole field. A CodecError becomes a 400 with the codec's own kind.
      json_codec::encode_field(factor_field, Json(value), dest, "?factor=");
      return true;
    } catch (const json_codec::CodecError& e) {
      a.refusal = error_response(400, e.kind(), std::string(factor_field.name), "?factor=: " + e.detail());
      return false;
    }
  };

  if (a.endpoint != Endpoint::batch) {
    for (const auto& [name, value] : parameters) {
      // Scratch space: the encoding only tests the value. The text itself goes into a.factor, and
      // calculate() passes it on with the body.
      char digits[sizeof a.batch.adjustment.adjustment_factor];
      if (name != "factor") {
        a.refusal = error_response(400, kind::bad_request, {}, std::string(path) + " takes ?factor=, not ?" + name.substr(0, 40) + "=");
        return a;
      }
      if (!read_factor(value, digits)) return a;
      a.factor = value;
    }
    // The type is tested first, so a wrong type wins over a declared length above the limit. A
    // body that declares no length passes here, and a.body_limit still carries the limit.
    if (type != kJson) refuse_type(kJson);
    else if (head.content_length && *head.content_length > limits_.max_body)
      a.refusal = error_response(413, json_codec::kind::too_large, {},
                                 "a request body is at most " + std::to_string(limits_.max_body) + " bytes; this one declares " +
                                     std::to_string(*head.content_length));
    return a;
  }

  // /v1/batch: records or JSON Lines, no limit on the body.
  a.body_limit.reset();
  // The type comes before the parameters because it decides which are taken: ?framing= goes only
  // with records.
  if (type == "application/octet-stream") a.batch.kind = BatchKind::records;
  else if (type == "application/x-ndjson") a.batch.kind = BatchKind::lines;
  else return refuse_type("application/octet-stream (500-byte records) or application/x-ndjson (JSON Lines)"), a;
  for (const auto& [name, value] : parameters) {
    if (name == "factor") {
      // Kept as text until the loop is done, so a bad ?framing= is refused before a bad factor.
      a.batch.factor = value;
    } else if (name == "framing" && a.batch.kind == BatchKind::records) {
      const auto framing = kFramings.find(value);
      if (framing == kFramings.end()) {
        a.refusal = error_response(400, kind::bad_request, {},
                                   "?framing= is fixed, newline, crlf or detect, not \"" + value.substr(0, 40) + "\"");
        return a;
      }
      a.batch.framing = framing->second;
    } else {
      a.refusal = error_response(400, kind::bad_request, {},
                                 "/v1/batch takes ?factor=" + std::string(a.batch.kind == BatchKind::records ? " and ?framing=" : "") +
                                     ", not ?" + name.substr(0, 40) + "=");
      return a;
    }
  }
  if (a.batch.factor) {
    // The rest of the record is blanked and the factor written at its own offset. A bad factor
    // sets a.refusal, which is returned below, so the result of read_factor needs no test.
    std::memset(&a.batch.adjustment, ' ', sizeof a.batch.adjustment);
    read_factor(*a.batch.factor, reinterpret_cast<char*>(&a.batch.adjustment) + factor_field.offset);
  } else if (a.batch.kind == BatchKind::records) {
    a.refusal = error_response(400, json_codec::kind::missing_field, std::string(factor_field.name),
                               "records carry no adjustment_factor: give it as ?factor= (for example ?factor=1.0000)");
  }
  return a;
}

Response Service::calculate(std::string_view body, bool explain, const std::optional<std::string>& factor) {
  const sheet::Answer answer = sheet::answer_request(body, factor, "?factor=", explain);
  Response r = json_response(dumped(answer.json));
  // A refused request has no result to count: it gets a 400 with the answer's JSON as body and
  // leaves the metrics alone.
  if (answer.refused) {
    r.status = 400;
    return r;
  }
  metrics_.record_result(answer.return_code);
  return r;
}

// Expects an Admission without a refusal, which it does not test, and the complete body. An
// endpoint without an answer here leaves the switch, and both that and an exception end in the 500
// at the bottom.
Response Service::respond(const Admission& a, std::string_view body) {
  try {
    switch (a.endpoint) {
      case Endpoint::page: return asset_response("index.html", "text/html; charset=utf-8");
      case Endpoint::script: return asset_response("app.js", "text/javascript; charset=utf-8");
      case Endpoint::style: return asset_response("app.css", "text/css; charset=utf-8");
      case Endpoint::icon: return asset_response("icon.svg", "image/svg+xml");
      case Endpoint::calc: return calculate(body, false, a.factor);
      case Endpoint::explain: return calculate(body, true, a.factor);
      case Endpoint::layout: return json_response(layout_);
      case Endpoint::examples: return json_response(examples_);
      case Endpoint::version: return json_response(version_);
      case Endpoint::openapi: return json_response(openapi_);
      case Endpoint::healthz: {
        Response r;
        r.content_type = "text/plain; charset=utf-8";
        r.body = "ok\n";
        return r;
      }
      case Endpoint::metrics: {
        Response r;
        r.content_type = "text/plain; version=0.0.4; charset=utf-8";
        r.body = metrics_.text();
        return r;
      }
      case Endpoint::batch:
      case Endpoint::unknown: break;
    }
  } catch (...) {
    // Only memory can run out here; no internal text reaches a client.
  }
  return error_response(500, kind::internal, {}, "the service could not answer this request");
}

}  // namespace vornax21::serve
