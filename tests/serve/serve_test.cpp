// vornax21 serve against a running server on a free loopback port: every
// endpoint and error status, the conformance vectors through /v1/calc and
// both /v1/batch framings, many clients at once, misbehaving clients while
// others are served, and SIGTERM with requests in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "codec/json_codec.hpp"
#include "serve_client.hpp"
#include "support/conformance.h"
#include "tool_support.hpp"

namespace vornax21 {
namespace {

using namespace serve_testing;
using json_codec::Json;
using Clock = std::chrono::steady_clock;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error, so a wrong path first shows where a caller parses the text.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The path is joined by the compiler, so VORNAX21_EXAMPLES has to be a string literal. The text
// keeps the file's own layout; tests that need a request on one line, as JSON Lines does, pass it
// through Json::parse(...).dump() first.
std::string typical_request() { return read_file(VORNAX21_EXAMPLES "/typical.json"); }

// What calc --json gives for a request, calculated here by the library.
std::string expected_result(const std::string& request_text) {
  Request request;
  // EXPECT and not ASSERT: an ASSERT returns without a value, which a function that returns a
  // string cannot do. A request that is refused marks the test as failed and the calculation still
  // runs.
  EXPECT_TRUE(json_codec::parse_request(request_text, request).ok);
  request.calculate();
  // The newline belongs to the service's answer, and the tests compare whole bodies byte by byte,
  // so it has to be here as well.
  return json_codec::result_to_json(request.calc, request.version).dump() + "\n";
}

// Two lower-case digits a byte, the high half first. The bytes are read as unsigned because a
// negative char would give a negative index into the digits: 0xC1 is 193, 193 >> 4 is 12 ('c') and
// 193 & 15 is 1, so it becomes "c1".
std::string hex(const void* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    const auto b = static_cast<const unsigned char*>(data)[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Owns the vector set that the C loader fills: loaded in the constructor, released in the
// destructor. Use it by reference through vectors(); a copy would release the same set a second
// time. Indexes count from 0, while messages and batch line numbers count from 1.
struct Vectors {
  vornax21_vectors v{};
  Vectors() {
    if (vornax21_vectors_load(&v, VORNAX21_CONFORMANCE_DIR) != 0) throw std::runtime_error("no conformance vectors");
  }
  ~Vectors() { vornax21_vectors_free(&v); }
  std::size_t size() const { return v.count; }
  vornax21_case sent(std::size_t k) const { return vornax21_vector_case(&v, k); }
  vornax21_expected returned(std::size_t k) const { return vornax21_vector_expected(&v, k); }
  // The case as a JSON request that gives its exact bytes.
  std::string request(std::size_t k) const {
    // The case is held in a local so that the addresses given to hex() stay valid until both
    // records have been turned into text.
    const vornax21_case c = sent(k);
    return Json{{"record_hex", hex(&c.calc, sizeof c.calc)}, {"adjustment_hex", hex(&c.adjustment, sizeof c.adjustment)}}
        .dump();
  }
  // The answer the service must give for the case, built from the stored outcome and not
  // calculated here, so a fault shared by library and service still shows as a difference.
  std::string result(std::size_t k) const {
    const vornax21_expected e = returned(k);
    return json_codec::result_to_json(e.calc, e.version).dump() + "\n";
  }
};

const Vectors& vectors() {
  // Loaded on the first call and kept until the program ends. C++ makes the initialisation of a
  // local static safe between threads, and what comes back is const, so the client threads can
  // read it together.
  static const Vectors v;
  return v;
}

// One server with the default options for the tests that need nothing else.
class Serve : public ::testing::Test {
 protected:
  // One process serves the whole suite, so its counters and open connections carry over from test
  // to test. A test that checks exact metric counts, needs other options or stops the server
  // starts a ServeProcess of its own.
  static void SetUpTestSuite() { server_ = new ServeProcess(); }
  static void TearDownTestSuite() {
    // The stop has to come before the log is read for the message: stop() joins the thread that
    // reads stderr, so the log is whole by then. Status 0 also shows that no test of the suite
    // brought the server down.
    EXPECT_EQ(server_->stop(), 0) << server_->log();
    delete server_;
    server_ = nullptr;
  }
  static unsigned short port() { return server_->port(); }
  static ServeProcess* server_;
};
// A pointer, so that the process starts and ends with the suite and not with the program's static
// objects.
ServeProcess* Serve::server_ = nullptr;

// ---------------------------------------------------------------- endpoints

TEST_F(Serve, GetEndpointsAnswerWithTheirContent) {
  // One keep-alive connection carries every GET and HEAD below, so an answer with a wrong length
  // would also upset the one after it.
  Client client(port());
  struct Row {
    const char* path;
    const char* type;
    std::function<void(const std::string&)> check;
  };
  const Row rows[] = {
      {"/healthz", "text/plain", [](const std::string& body) { EXPECT_EQ(body, "ok\n"); }},
      {"/v1/layout", "application/json",
       [](const std::string& body) { EXPECT_EQ(Json::parse(body), Json::parse(VORNAX21_layout())); }},
      {"/v1/version", "application/json",
       [](const std::string& body) {
         const Json v = Json::parse(body);
         EXPECT_EQ(v["software_version"], VORNAX21_VERSION_STRING);
         EXPECT_EQ(v["library_version"], VORNAX21_version());
         EXPECT_EQ(v["calc_version_id"], VORNAX21_CALC_VERSION_ID);
         EXPECT_GE(v["sheet_format_version"].get<int>(), 1);
       }},
      {"/v1/examples", "application/json",
       [](const std::string& body) {
         const Json examples = Json::parse(body)["examples"];
         // Inside a lambda an ASSERT leaves only the lambda; the loop over the rows goes on with
         // the header checks.
         ASSERT_GE(examples.size(), 20u);
         EXPECT_EQ(examples[0]["name"], "typical");
         // A set, so examples that share a return code count once: the check after the loop asks
         // for 20 different codes, not for 20 examples.
         std::set<std::string> codes;
         for (const Json& e : examples) {
           // Each example gets the return code it is listed with, and is the file's request.
           EXPECT_EQ(Json::parse(expected_result(e["request"].dump()))["return_code"], e["return_code"]) << e["name"];
           // An example's name is also its file name: "typical" is compared with typical.json.
           // Both sides are parsed, so spacing in the file makes no difference.
           EXPECT_EQ(e["request"], Json::parse(read_file(VORNAX21_EXAMPLES "/" + e["name"].get<std::string>() + ".json")));
           codes.insert(e["return_code"]);
         }
         EXPECT_GE(codes.size(), 20u);
       }},
      {"/v1/openapi.json", "application/json",
       [](const std::string& body) {
         const Json doc = Json::parse(body);
         EXPECT_EQ(doc["openapi"], "3.1.0");
         for (const char* path : {"/v1/calc", "/v1/explain", "/v1/batch", "/v1/layout", "/v1/examples", "/v1/version",
                                  "/healthz", "/metrics", "/v1/openapi.json", "/"})
           EXPECT_TRUE(doc["paths"].contains(path)) << path;
         // The request schema names every request field of the field table.
         const Json& properties = doc["components"]["schemas"]["Request"]["properties"];
         const Json layout = Json::parse(VORNAX21_layout());
         // Only fields a client can give at the top level are looked up: those of the calc record
         // that belong to no table and have an encoding. Columns of a table are left out, since
         // they would not be properties of the request itself.
         for (const Json& f : layout["fields"])
           if (f["record"] == "calc" && f["table"].is_null() && f["encoding"] != "none") {
             EXPECT_TRUE(properties.contains(f["name"].get<std::string>())) << f["name"];
           }
       }},
      {"/metrics", "text/plain",
       [](const std::string& body) { EXPECT_NE(body.find("# TYPE vornax21_http_requests_total counter"), std::string::npos); }},
      {"/", "text/html", [](const std::string& body) { EXPECT_NE(body.find("<script src=\"app.js\""), std::string::npos); }},
      {"/app.js", "text/javascript", [](const std::string& body) { EXPECT_NE(body.find("/v1/layout"), std::string::npos); }},
      {"/app.css", "text/css", [](const std::string& body) { EXPECT_NE(body.find("@media print"), std::string::npos); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const Reply reply = client.get(row.path);
    EXPECT_EQ(reply.status, 200u);
    // rfind with position 0 tests the beginning only, so a type followed by a parameter such as a
    // charset passes too.
    EXPECT_EQ(reply.header("content-type").rfind(row.type, 0), 0u) << reply.header("content-type");
    row.check(reply.body);
    EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
    EXPECT_FALSE(reply.header("date").empty());
    // HEAD: the same head, no body.
    const Reply head = client.send(http::verb::head, row.path);
    EXPECT_EQ(head.status, 200u);
    // The length of /metrics is not compared, because its text changes from one request to the
    // next: the GET just made is itself counted.
    if (std::string_view(row.path) != "/metrics") {
      EXPECT_EQ(head.header("content-length"), std::to_string(reply.body.size()));
    }
  }
}

TEST_F(Serve, PageAllowsOnlyItsOwnScriptsAndStyles) {
  Client client(port());
  for (const char* path : {"/", "/app.js", "/app.css"}) {
    const Reply reply = client.get(path);
    const std::string policy = reply.header("content-security-policy");
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << path;
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << path;
    EXPECT_NE(policy.find("style-src 'self'"), std::string::npos) << path;
    // Rules out 'unsafe-inline' and 'unsafe-eval' in any directive; the three checks before it
    // would still pass with one of them added to the policy.
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << path;
    EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
  }
}

TEST_F(Serve, CalcAndExplainAnswerAsTheCommandLine) {
  Client client(port());
  const Reply calc = client.post("/v1/calc", typical_request());
  EXPECT_EQ(calc.status, 200u);
  // Compared byte for byte, so the order of the keys and the final newline count too. The sheet
  // below holds the same result as a nested object, which can only be compared as JSON.
  EXPECT_EQ(calc.body, expected_result(typical_request()));
  // The charset parameter is there on purpose: a content type with a parameter must be taken like
  // the bare one.
  const Reply explain = client.post("/v1/explain", typical_request(), "application/json; charset=utf-8");
  ASSERT_EQ(explain.status, 200u);
  const Json sheet = Json::parse(explain.body);
  EXPECT_GE(sheet["format_version"].get<int>(), 1);
  EXPECT_EQ(sheet["variant"], "C");
  EXPECT_EQ(sheet["result"], Json::parse(calc.body));
  EXPECT_FALSE(sheet["trace"].empty());
}

// ?factor= on one request: it fills a missing adjustment_factor, as --factor
// does on the command line; a request that gives another is refused naming
// both, and a ?factor= that is no factor before the body is read.
TEST_F(Serve, FactorInTheQueryFillsAMissingOneAndRefusesAnother) {
  Json no_factor = Json::parse(typical_request());
  no_factor.erase("adjustment_factor");
  // One expected result serves every accepted row, since the factor that is filled in equals the
  // one the typical request gives.
  const std::string expected = expected_result(typical_request());  // its factor is 1.0000
  // The row with ?factor=1.0 shows that factors are compared by value and not as text: 1.0 agrees
  // with the request's 1.0000. 1.0370 is a valid factor but another one, and 1.00001 has five
  // decimals where four are allowed.
  const struct {
    const char* target;
    std::string body;
    unsigned status;
    const char* detail;  // of the refusal
  } cases[] = {
      {"/v1/calc?factor=1.0000", no_factor.dump(), 200, nullptr},
      {"/v1/explain?factor=1.0000", no_factor.dump(), 200, nullptr},
      {"/v1/calc?factor=1.0", typical_request(), 200, nullptr},
      {"/v1/calc?factor=1.0370", typical_request(), 400,
       "the request gives 1.0000 and ?factor= gives 1.0370; give one of them"},
      {"/v1/explain?factor=1.0370", typical_request(), 400,
       "the request gives 1.0000 and ?factor= gives 1.0370; give one of them"},
      {"/v1/calc", no_factor.dump(), 400, "missing: the request must give its adjustment_factor (or ?factor= supplies one)"},
      {"/v1/explain?factor=1.00001", typical_request(), 400, "?factor=: more than 4 decimals"},
  };
  Client client(port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Reply reply = client.post(c.target, c.body);
    // An ASSERT, because the checks after it depend on which kind of answer came: a result and an
    // error object have different members.
    ASSERT_EQ(reply.status, c.status) << reply.body;
    const Json answer = Json::parse(reply.body);
    if (c.status != 200) {
      EXPECT_EQ(answer["field"], "adjustment_factor");
      EXPECT_EQ(answer["detail"], c.detail);
    } else if (std::string_view(c.target).starts_with("/v1/explain")) {
      // /v1/explain wraps the result in a sheet, so only its "result" member is compared; /v1/calc
      // is held to the exact bytes.
      EXPECT_EQ(answer["result"], Json::parse(expected));
    } else {
      EXPECT_EQ(reply.body, expected);
    }
  }
}

// ---------------------------------------------------------------- errors

TEST_F(Serve, RefusalsAreErrorObjectsWithTheirStatus) {
  const std::string typical = typical_request();
  Json no_factor = Json::parse(typical);
  no_factor.erase("adjustment_factor");
  Json bad_amount = Json::parse(typical);
  // Index 1 in JSON is the second row, which the service names line_table[2]: fields in errors
  // count rows from 1. 3.255 has three decimals where two are allowed.
  bad_amount["line_table"][1]["line_unit_amount"] = "3.255";
  Json number = Json::parse(typical);
  // 1.5 would fit the amount exactly; it is refused because decimals must be given as strings, not
  // as JSON numbers.
  number["flat_amount"] = 1.5;
  struct Row {
    const char* name;
    http::verb method;
    std::string target, type, body;
    unsigned status;
    std::string kind;
    Json field;
  };
  // Each request is meant to have one thing wrong with it, so that its error kind is certain. The
  // 500 spaces are one whole record, which leaves the factor or the framing to blame. 700 bytes
  // come with a good factor but fit no framing: they are no multiple of 500, 501 or 502.
  const Row rows[] = {
      {"unknown path", http::verb::get, "/v1/nothing", "", "", 404, "not_found", nullptr},
      {"wrong method", http::verb::get, "/v1/calc", "", "", 405, "method_not_allowed", nullptr},
      {"wrong method on a GET endpoint", http::verb::post, "/v1/layout", "application/json", "{}", 405,
       "method_not_allowed", nullptr},
      {"form instead of JSON", http::verb::post, "/v1/calc", "application/x-www-form-urlencoded", "a=1", 415,
       "unsupported_media_type", nullptr},
      {"no content type", http::verb::post, "/v1/explain", "", typical, 415, "unsupported_media_type", nullptr},
      {"broken JSON", http::verb::post, "/v1/calc", "application/json", "{\"type_code\": \"329\",\n \"x\"", 400, "bad_json",
       nullptr},
      {"bytes that are no UTF-8", http::verb::post, "/v1/calc", "application/json", "{\"type_code\": \xff\xfe}", 400,
       "bad_json", nullptr},
      {"not an object", http::verb::post, "/v1/calc", "application/json", "[1]", 400, "bad_json", nullptr},
      {"bad value", http::verb::post, "/v1/calc", "application/json", bad_amount.dump(), 400, "bad_value",
       "line_table[2].line_unit_amount"},
      {"number for a decimal", http::verb::post, "/v1/explain", "application/json", number.dump(), 400, "bad_value",
       "flat_amount"},
      {"unknown field", http::verb::post, "/v1/calc", "application/json", "{\"nope\": 1}", 400, "unknown_field", "nope"},
      {"no adjustment_factor", http::verb::post, "/v1/calc", "application/json", no_factor.dump(), 400, "missing_field",
       "adjustment_factor"},
      {"unknown parameter on calc", http::verb::post, "/v1/calc?factr=1.0", "application/json", typical, 400, "bad_request",
       nullptr},
      {"records without a factor", http::verb::post, "/v1/batch", "application/octet-stream", std::string(500, ' '), 400,
       "missing_field", "adjustment_factor"},
      {"bad factor", http::verb::post, "/v1/batch?factor=1.00001", "application/octet-stream", std::string(500, ' '), 400,
       "bad_value", "adjustment_factor"},
      {"bad framing", http::verb::post, "/v1/batch?factor=1&framing=lines", "application/octet-stream",
       std::string(500, ' '), 400, "bad_request", nullptr},
      {"unknown parameter", http::verb::post, "/v1/batch?factr=1", "application/x-ndjson", "{}\n", 400, "bad_request",
       nullptr},
      {"batch as JSON", http::verb::post, "/v1/batch", "application/json", "{}", 415, "unsupported_media_type", nullptr},
      {"not whole records", http::verb::post, "/v1/batch?factor=1.0000", "application/octet-stream",
       std::string(700, ' '), 400, "bad_records", nullptr},
      {"a parameter on a GET endpoint", http::verb::get, "/v1/version?verbose=1", "", "", 400, "bad_request", nullptr},
      {"a parameter on the page", http::verb::get, "/?x", "", "", 400, "bad_request", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new connection for each row, so that no row depends on whether the refusal before it left
    // the connection open.
    Client client(port());
    const Reply reply = client.send(row.method, row.target, row.body, row.type);
    EXPECT_EQ(reply.status, row.status) << reply.body;
    EXPECT_EQ(reply.header("content-type"), "application/json");
    EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
    EXPECT_TRUE(reply.header("date").ends_with(" GMT")) << reply.header("date");
    const Json error = Json::parse(reply.body);
    EXPECT_EQ(error["error"], row.kind) << reply.body;
    EXPECT_EQ(error["field"], row.field) << reply.body;
    // An ASSERT, since get<std::string>() on the next lines throws when the value is not a string.
    ASSERT_TRUE(error["detail"].is_string());
    EXPECT_FALSE(error["detail"].get<std::string>().empty());
    EXPECT_EQ(error["detail"].get<std::string>().find("exception"), std::string::npos) << "internal text: " << reply.body;
    if (row.status == 405) {
      EXPECT_FALSE(reply.header("allow").empty());
    }
  }
  // The codec's own message, for a value that does not fit; where broken
  // JSON stops being JSON; a 404 that does not repeat what the link chose.
  Client client(port());
  // The path decodes to a script tag. Looking for the bare word catches it whether the answer
  // would repeat it encoded or decoded.
  EXPECT_EQ(client.get("/v1/%3Cscript%3E").body.find("script"), std::string::npos);
  const Json error = Json::parse(client.post("/v1/calc", bad_amount.dump()).body);
  EXPECT_EQ(error["detail"], "more than 2 decimals");
  const Json broken = Json::parse(client.post("/v1/calc", "{\"type_code\": \"329\",\n \"x\": }").body);
  EXPECT_EQ(broken["line"], 2);
  EXPECT_EQ(broken["column"], 7);
  EXPECT_NE(broken["detail"].get<std::string>().find("at line 2, column 7"), std::string::npos) << broken;
}

TEST_F(Serve, DeclaredBodyOverTheLimitIsRefusedBeforeItIsSent) {
  RawSocket raw(port());
  ASSERT_TRUE(raw.write("POST /v1/calc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                        "Content-Length: 2000000\r\n\r\n"));
  // No byte of the body has been sent: the answer cannot have waited for it.
  const std::string answer = raw.read_for(2000);
  EXPECT_EQ(answer.rfind("HTTP/1.1 413 ", 0), 0u) << answer;
  EXPECT_NE(answer.find("\"too_large\""), std::string::npos);
  // A chunked body without a declared length is refused when it passes the limit.
  Client client(port());
  // Built by hand, because Client::send calls prepare_payload(), which would declare the length of
  // a string body. Without a length the server can only find out how long the body is by counting
  // what arrives.
  http::request<http::string_body> request(http::verb::post, "/v1/calc", 11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/json");
  request.chunked(true);
  // Just over the default limit: ServeMemory sends 1048576 bytes to the same endpoint and has them
  // parsed, while these 1100000 must be refused.
  request.body() = std::string(1100000, ' ');
  // The write's error is taken and ignored: the server may answer and close before the whole body
  // is sent. What counts is the answer, which is read either way.
  beast::error_code ec;
  http::write(client.stream(), request, ec);
  EXPECT_EQ(client.receive().status, 413u);
}

TEST_F(Serve, HeadersOverTheCapAndGarbageAreRefused) {
  {
    RawSocket raw(port());
    raw.write("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: ");
    raw.write(std::string(4 << 20, 'a'));  // may stop early: the server closes
    const std::string answer = raw.read_for(2000);
    // No answer at all is accepted too. When a server closes a connection with bytes still unread,
    // TCP may reset it, and the reset can discard an answer the client has not read yet.
    EXPECT_TRUE(answer.rfind("HTTP/1.1 431 ", 0) == 0 || answer.empty()) << answer.substr(0, 200);
  }
  {
    RawSocket raw(port());
    raw.write("\x16\x03\x01 this is no HTTP at all\r\n\r\n");
    const std::string answer = raw.read_for(2000);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
  }
  // After both refusals the server must still serve a new connection.
  Client client(port());
  EXPECT_EQ(client.get("/healthz").status, 200u);
}

// A body whose end two readers could find in different places (a proxy in
// front and this service): the bytes after it could be taken for a request
// of their own. Each is refused with 400, and the connection closes without
// answering what follows.
TEST_F(Serve, FramingThatCouldHideARequestIsRefusedAndCloses) {
  // Appended to every case as the request that must not be answered. It is complete and valid, so
  // a server that misplaced the end of the body would answer it with 200.
  const std::string hidden = "GET /v1/version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string calc = "POST /v1/calc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  const std::string batch = "POST /v1/batch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-ndjson\r\n";
  // One chunk of five bytes ({}, a newline and a CRLF) and the last chunk, 15 bytes in all. In the
  // case that also declares a length of 13, a reader that counts bytes stops two short of one that
  // follows the chunks.
  const std::string chunk = "5\r\n{}\n\r\n\r\n0\r\n\r\n";
  const struct {
    const char* name;
    std::string request;
  } cases[] = {
      {"gzip, no length", batch + "Transfer-Encoding: gzip\r\n\r\n" + hidden},
      {"xchunked", batch + "Transfer-Encoding: xchunked\r\n\r\n" + hidden},
      {"chunked, identity", calc + "Transfer-Encoding: chunked, identity\r\n\r\n" + chunk + hidden},
      {"chunked twice in one field", calc + "Transfer-Encoding: chunked, chunked\r\n\r\n" + chunk + hidden},
      {"two fields", calc + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + hidden},
      {"gzip with a length", calc + "Transfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\n{}" + hidden},
      {"chunked with a length", calc + "Transfer-Encoding: chunked\r\nContent-Length: 13\r\n\r\n" + chunk + hidden},
      {"chunked in HTTP/1.0", "POST /v1/calc HTTP/1.0\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                  chunk + hidden},
      {"two lengths", calc + "Content-Length: 2\r\nContent-Length: 20\r\n\r\n{}" + hidden},
      {"a length that is no number", calc + "Content-Length: 2x\r\n\r\n{}" + hidden},
      {"a broken chunk", calc + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n" + hidden},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawSocket raw(port());
    raw.write(c.request);
    const std::string answer = raw.read_for(3000);
    EXPECT_EQ(answer.rfind("HTTP/1.", 0), 0u) << answer;
    // "HTTP/1.1" takes 8 characters, so the status with its two spaces stands at position 8. The
    // version itself is left open, because one of the cases is an HTTP/1.0 request.
    EXPECT_EQ(answer.substr(8, 5), " 400 ") << answer;
    EXPECT_EQ(answer.find(" 200 OK"), std::string::npos) << "the hidden request was answered: " << answer;
    // closed() becomes true only when read_for() meets the end of the connection, so it has to be
    // asked after the read. Three seconds of silence on an open connection would leave it false.
    EXPECT_TRUE(raw.closed());
  }
}

// The Host a request names must be this service: a page elsewhere that
// resolves a name of its own to 127.0.0.1 (DNS rebinding) gets 421.
// Every count and size of serve is read as batch's and compare's are:
// decimal digits in its range (a size with its unit right after them), and
// anything else refused before the service listens.
TEST(ServeOptions, CountsAndSizesAreDecimalDigitsInTheirRange) {
  namespace tt = tool_testing;
  const tt::ScratchDir dir("serve-options");
  // The part that all messages about sizes share, up to the value they quote.
  const std::string size = ": decimal digits, and k, M, G or T after them for KiB, MiB, GiB or TiB, not ";
  // Several values lie right at an edge of their range: 0 threads, 3601 seconds, and 1023 bytes
  // where 1 KiB (1024) is the least. Others are forms a lenient number parser would take, such as
  // 0x10, +5 and 1e3. The single quotes keep the blank inside one argument; the messages show the
  // value without them.
  const struct {
    const char* args;
    std::string message;
  } refused[] = {
      {"--threads 0x10", "--threads: a whole number from 1 to 256 in decimal digits, not \"0x10\""},
      {"--threads +5", "--threads: a whole number from 1 to 256 in decimal digits, not \"+5\""},
      {"--threads 0", "--threads: a whole number from 1 to 256 in decimal digits, not \"0\""},
      {"--timeout 3601", "--timeout: a whole number from 1 to 3600 in decimal digits, not \"3601\""},
      {"--keep-alive 1e3", "--keep-alive: a whole number from 1 to 3600 in decimal digits, not \"1e3\""},
      {"--max-connections ' 4'", "--max-connections: a whole number from 1 to 1048576 in decimal digits, not \" 4\""},
      {"--max-body 0x10", "--max-body: a size from 1 byte to 1 GiB" + size + "\"0x10\""},
      {"--max-line 2G", "--max-line: a size from 1 byte to 1 GiB" + size + "\"2G\""},
      {"--max-header 1023", "--max-header: a size from 1 KiB to 16 MiB" + size + "\"1023\""},
      {"--max-spool '8 MiB'", "--max-spool: a size from 1 byte to 1 TiB" + size + "\"8 MiB\""},
      {"--max-spool-total 1P", "--max-spool-total: a size from 1 byte to 1 TiB" + size + "\"1P\""},
  };
  for (const auto& c : refused) {
    const tt::Run run = tt::run_cli(dir.path(), std::string("serve --listen 127.0.0.1:0 ") + c.args);
    EXPECT_EQ(run.status, 2) << c.args << "\n" << run.err;
    // The prefix before the message and the newline after it are part of the search, so the
    // message has to be a whole line and not just a piece of a longer one.
    EXPECT_NE(run.err.find("vornax21 serve: " + c.message + "\n"), std::string::npos) << c.args << "\n" << run.err;
  }
  // Taken, each in its unit: the run goes on to --listen, which it refuses.
  const tt::Run taken = tt::run_cli(dir.path(),
                                    "serve --threads 4 --max-body 64k --max-line 1KiB --max-header 2kB --max-spool 8MiB "
                                    "--max-spool-total 1t --timeout 3600 --listen nohost");
  EXPECT_EQ(taken.status, 2);
  // The whole of stderr is compared. --listen is the one option with a bad value, so a complaint
  // about any of the sizes or counts before it would show up here.
  EXPECT_EQ(taken.err, "vornax21 serve: --listen nohost: give HOST:PORT (127.0.0.1:8021, [::1]:8021)\n");
}

TEST(ServeHosts, OnlyTheServicesOwnNamesAreAnswered) {
  // The name is given in mixed case and asked for as calc.internal:443, so neither case nor port
  // may matter when names are compared.
  ServeProcess server({"--allow-host", "Calc.Internal"});
  // The statuses tell two things apart: 400 when HTTP/1.1 comes without a Host or any request has
  // two, 421 when the name is well formed but not this service's. In absolute form the name in the
  // target counts, even beside a good Host. 127.0.0.1.rebind.example would pass a comparison of
  // beginnings, so names have to match as a whole.
  const struct {
    const char* name;
    std::string request;  // up to the blank line
    unsigned status;
  } cases[] = {
      {"loopback address", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1", 200},
      {"localhost with a port", "GET /healthz HTTP/1.1\r\nHost: localhost:8021", 200},
      {"in capitals", "GET /healthz HTTP/1.1\r\nHost: LOCALHOST", 200},
      {"IPv6 loopback", "GET /healthz HTTP/1.1\r\nHost: [::1]:8021", 200},
      {"another loopback address", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.2", 200},
      {"a name given with --allow-host", "GET /healthz HTTP/1.1\r\nHost: calc.internal:443", 200},
      {"HTTP/1.0 without a Host", "GET /healthz HTTP/1.0", 200},
      {"absolute form", "GET http://127.0.0.1:8021/healthz HTTP/1.1\r\nHost: 127.0.0.1", 200},
      {"no Host", "GET /healthz HTTP/1.1", 400},
      {"two Hosts", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1", 400},
      {"another name", "GET /metrics HTTP/1.1\r\nHost: rebind.example", 421},
      {"another name with a port", "GET /metrics HTTP/1.1\r\nHost: rebind.example:8021", 421},
      {"a name that begins as a loopback one", "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1.rebind.example", 421},
      {"absolute form naming another", "GET http://rebind.example/healthz HTTP/1.1\r\nHost: 127.0.0.1", 421},
      {"HTTP/1.0 naming another", "GET /healthz HTTP/1.0\r\nHost: rebind.example", 421},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawSocket raw(server.port());
    // Connection: close lets read_for() end as soon as the answer is complete; on a connection
    // kept open it would wait out its three seconds in each accepted case.
    raw.write(c.request + "\r\nConnection: close\r\n\r\n");
    const std::string answer = raw.read_for(3000);
    // "HTTP/1.1 " is nine characters long, so the three digits of the status begin at position 9.
    EXPECT_EQ(answer.substr(9, 3), std::to_string(c.status)) << answer;
    if (c.status == 200) {
      EXPECT_TRUE(answer.ends_with("\r\n\r\nok\n")) << answer;
    } else {
      EXPECT_NE(answer.find(c.status == 421 ? "\"misdirected_request\"" : "\"bad_request\""), std::string::npos) << answer;
    }
  }
  EXPECT_EQ(server.stop(), 0);
}

// An empty body is zero records or lines: an empty answer, as batch gives
// for an empty file, whether its length is declared or it is chunked.
TEST(ServeBatch, EmptyBodyIsAnEmptyAnswer) {
  // A server of its own, because the count of batch requests is checked at the end: two content
  // types in two framings make exactly 4.
  ServeProcess server;
  for (const char* type : {"application/octet-stream", "application/x-ndjson"})
    for (const char* framing : {"Content-Length: 0\r\n\r\n", "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"}) {
      SCOPED_TRACE(std::string(type) + ", " + framing);
      Client client(server.port());
      // The head is written to the socket as text, since send() would choose the framing itself.
      // The answer is still read through the client, which then uses the same connection for its
      // next request.
      client.stream().socket().send(net::buffer("POST /v1/batch?factor=1.0000 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " +
                                                std::string(type) + "\r\n" + framing));
      client.stream().expires_after(std::chrono::seconds(3));
      const Reply reply = client.receive();
      EXPECT_EQ(reply.status, 200u);
      EXPECT_TRUE(reply.complete);
      EXPECT_EQ(reply.body, "");
      EXPECT_EQ(reply.header("content-type"), type);
      // The connection goes on.
      EXPECT_EQ(client.get("/healthz").body, "ok\n");
    }
  Client client(server.port());
  const std::string metrics = client.get("/metrics").body;
  EXPECT_NE(metrics.find("vornax21_http_requests_total{endpoint=\"/v1/batch\",status=\"200\"} 4\n"), std::string::npos)
      << metrics;
  EXPECT_EQ(server.stop(), 0);
}

TEST(ServeLimits, ClientTooSlowForTheDeadlineGets408) {
  ServeProcess server({"--timeout", "1"});
  RawSocket raw(server.port());
  const auto start = Clock::now();
  // A byte every 200 ms: each read is quick, the request as a whole is not.
  const std::string request = "POST /v1/calc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{";
  std::string answer;
  // One byte each turn, with read_for(200) as the pause between them. After one second about five
  // bytes have gone, so the deadline falls within the request line: it covers the head as well as
  // the body.
  for (char c : request + std::string(99, ' ')) {
    if (!raw.write(std::string(1, c))) break;
    answer += raw.read_for(200);
    if (!answer.empty() || raw.closed()) break;
  }
  answer += raw.read_for(500);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(answer.rfind("HTTP/1.1 408 ", 0), 0u) << answer;
  // The one second of --timeout, plus up to half a second for the last read and some slack. A
  // deadline that started again with every byte would run far past this.
  EXPECT_LT(seconds, 2.5);
  EXPECT_EQ(server.stop(), 0);
}

TEST(ServeLimits, ConnectionsOverTheCapGet503AndIdleOnesGo) {
  ServeProcess server({"--max-connections", "4", "--keep-alive", "1"});
  std::vector<std::unique_ptr<Client>> open;
  for (int i = 0; i < 4; ++i) {
    open.push_back(std::make_unique<Client>(server.port()));
    // The answer proves that the server has taken the connection and counts it. Connecting alone
    // would not: the kernel completes a connection before the server accepts it, and the next one
    // could be judged too early.
    ASSERT_EQ(open.back()->get("/healthz").status, 200u);
  }
  // A fifth is told so, and closed.
  RawSocket over(server.port());
  over.write("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string refused = over.read_for(2000);
  EXPECT_EQ(refused.rfind("HTTP/1.1 503 ", 0), 0u) << refused;
  EXPECT_NE(refused.find("Connection: close\r\n"), std::string::npos) << refused;
  EXPECT_NE(refused.find("\"service_unavailable\""), std::string::npos) << refused;
  EXPECT_TRUE(over.closed());
  // The four, idle past --keep-alive, are closed; the cap has room again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Client again(server.port());
  // Read over a new connection, which is why one connection counts as open: the four idle ones are
  // gone and the refused one is not in the number.
  const Reply metrics = again.get("/metrics");
  EXPECT_EQ(metrics.status, 200u);
  EXPECT_NE(metrics.body.find("vornax21_connections_refused_total 1\n"), std::string::npos) << metrics.body;
  EXPECT_NE(metrics.body.find("vornax21_connections_open 1\n"), std::string::npos) << metrics.body;
  EXPECT_EQ(server.stop(), 0);
}

// ---------------------------------------------------------------- conformance

TEST_F(Serve, EveryConformanceVectorThroughCalcFromManyClients) {
  const Vectors& v = vectors();
  constexpr std::size_t kClients = 16;
  std::atomic<std::size_t> mismatches{0};
  std::mutex first_mutex;
  std::string first;
  std::vector<std::thread> clients;
  for (std::size_t t = 0; t < kClients; ++t)
    clients.emplace_back([&, t] {
      Client client(port());
      // Each client starts at its own number and steps by 16, so every case is sent exactly once
      // without a shared counter: client 3 takes cases 3, 19, 35 and so on.
      for (std::size_t k = t; k < v.size(); k += kClients) {
        const Reply reply = client.post("/v1/calc", v.request(k));
        if (reply.status == 200 && reply.body == v.result(k)) continue;
        ++mismatches;
        // The lock guards only the message. It keeps the first mismatch to get here, which need
        // not be the one with the lowest case number.
        std::lock_guard lock(first_mutex);
        if (first.empty()) first = "case " + std::to_string(k + 1) + ": " + reply.body;
      }
    });
  // The threads use the counters, the mutex and the message of this frame by reference, so they
  // must all have ended before it is left. After the joins the message can be read without the
  // lock.
  for (auto& c : clients) c.join();
  EXPECT_EQ(mismatches.load(), 0u) << first;
}

TEST_F(Serve, EveryConformanceVectorThroughJsonLinesBatch) {
  const Vectors& v = vectors();
  // Every answer line begins with the number of the line it answers.
  std::string body, expected;
  for (std::size_t k = 0; k < v.size(); ++k) {
    body += v.request(k) + "\n";
    // A batch answer is calc's object with the line number put in front: substr(1) drops the
    // opening brace, and the new beginning {"line":1, supplies another.
    expected += "{\"line\":" + std::to_string(k + 1) + "," + v.result(k).substr(1);
  }
  Client client(port());
  const Reply reply = client.post("/v1/batch", body, "application/x-ndjson");
  ASSERT_EQ(reply.status, 200u);
  EXPECT_TRUE(reply.complete);
  EXPECT_EQ(reply.header("content-type"), "application/x-ndjson");
  // The size first, as an ASSERT. The bodies are then compared inside EXPECT_TRUE, which keeps
  // gtest from printing both of them in full when they differ.
  ASSERT_EQ(reply.body.size(), expected.size());
  EXPECT_TRUE(reply.body == expected);
}

// Records carry no factor: the cases go in groups of one factor each, in
// every framing.
TEST_F(Serve, ConformanceVectorsThroughRecordBatchInEveryFraming) {
  const Vectors& v = vectors();
  std::map<std::string, std::vector<std::size_t>> by_factor;
  const auto& f = layout::adjustment_block::adjustment_factor;
  for (std::size_t k = 0; k < v.size(); ++k) {
    const vornax21_case c = v.sent(k);
    // The factor as it stands in the record: digits with an implied decimal point, cut out by the
    // layout's offset and width.
    const std::string digits(reinterpret_cast<const char*>(&c.adjustment) + f.offset, f.width);
    // A case whose factor is not all digits cannot be expressed as ?factor= and is left out here;
    // the calc and JSON Lines tests send it as hex.
    if (digits.find_first_not_of("0123456789") == std::string::npos) by_factor[digits].push_back(k);
  }
  // Guards the grouping, as the check at the end guards the number of cases: if the filter dropped
  // nearly everything, the loop would have little to compare and still pass.
  ASSERT_GT(by_factor.size(), 100u);
  Client client(port());
  std::size_t checked = 0;
  for (const auto& [digits, cases] : by_factor) {
    // Puts the decimal point back by the field's scale: 010000 with four decimals is 1.0000, the
    // form the query takes.
    const std::string factor = json_codec::digits_to_decimal(digits, f.scale);
    // Every framing for the big groups; back to back for the rest.
    const bool big = cases.size() >= 20;
    for (const std::string& separator : big ? std::vector<std::string>{"", "\n", "\r\n"} : std::vector<std::string>{""}) {
      std::string body, expected;
      for (std::size_t k : cases) {
        const vornax21_case c = v.sent(k);
        const vornax21_expected e = v.returned(k);
        body.append(reinterpret_cast<const char*>(&c.calc), sizeof c.calc).append(separator);
        // The answer repeats the framing of the body, so the expected bytes get the same separator
        // after each record, the last one included.
        expected.append(reinterpret_cast<const char*>(&e.calc), sizeof e.calc).append(separator);
      }
      const Reply reply = client.post("/v1/batch?factor=" + factor, body, "application/octet-stream");
      ASSERT_EQ(reply.status, 200u) << factor << ": " << reply.body;
      ASSERT_TRUE(reply.body == expected) << "factor " << factor << ", separator size " << separator.size();
    }
    checked += cases.size();
  }
  EXPECT_GT(checked, 9000u);
}

// ---------------------------------------------------------------- batch

TEST(ServeBatch, JsonLinesBatchAnswersEveryLineInOrder) {
  // Parsed and dumped again so that the request stands on one line; in JSON Lines a newline inside
  // it would end it.
  const std::string typical = Json::parse(typical_request()).dump();
  Json no_factor = Json::parse(typical);
  no_factor.erase("adjustment_factor");
  Json other_factor = Json::parse(typical);
  other_factor["adjustment_factor"] = "1.5";
  const std::string body = typical + "\n" +                         // 1
                           "\n" +                                   // 2: blank, skipped
                           "{\"type_code\": \"329\",\r\n" +         // 3: broken JSON (with its CR)
                           no_factor.dump() + "\r\n" +              // 4: ?factor= fills it
                           other_factor.dump() + "\n" +             // 5: differs from ?factor=
                           "{\"line_table\": [" + std::string(70000, ' ') + "]}\n" +  // 6: over the line cap
                           typical;                                 // 7: no newline at the end
  ServeProcess server({"--max-line", "65536"});
  Client client(server.port());
  const Reply reply = client.post("/v1/batch?factor=1.0000", body, "application/x-ndjson");
  ASSERT_EQ(reply.status, 200u);
  std::vector<Json> lines;
  std::istringstream in(reply.body);
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  ASSERT_EQ(lines.size(), 6u) << reply.body;
  // Each answer names its line (blank lines get none), results as calc gives them.
  const std::vector<int> numbers{1, 3, 4, 5, 6, 7};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["line"], numbers[i]) << lines[i];
    // The number must be the first key. This can be checked because Json keeps the keys in the
    // order they were parsed; sorted, "error" would come before "line".
    EXPECT_EQ(lines[i].begin().key(), "line");
    // With the number gone, what is left must equal calc's answer for the same request.
    lines[i].erase("line");
  }
  const Json result = Json::parse(expected_result(typical));
  EXPECT_EQ(lines[0], result);
  EXPECT_EQ(lines[1]["error"], "bad_json");
  EXPECT_NE(lines[1]["detail"].get<std::string>().find(" at column "), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], result);
  EXPECT_EQ(lines[3]["error"], "bad_value");
  EXPECT_EQ(lines[3]["field"], "adjustment_factor");
  EXPECT_EQ(lines[4]["error"], "too_large");
  EXPECT_EQ(lines[5], result);
}

TEST_F(Serve, RecordStreamThatBreaksOffEndsWithoutItsLastChunk) {
  // Newline framing is decided on the first chunk; record 1500's separator is wrong.
  std::string body;
  const Vectors& v = vectors();
  for (std::size_t k = 0; k < 2000; ++k) {
    const vornax21_case c = v.sent(k);
    // k counts from 0, so 1499 is record 1500. The X takes the place of its newline, and the
    // lengths still add up to whole 501-byte steps: only the byte itself is wrong.
    body.append(reinterpret_cast<const char*>(&c.calc), sizeof c.calc).append(k == 1499 ? "X" : "\n");
  }
  Client client(port());
  const Reply reply = client.post("/v1/batch?factor=1.0000&framing=newline", body, "application/octet-stream");
  // The status line has gone out before the bad separator is found, so it stays 200. The client
  // learns of the failure from the missing last chunk, which makes the reply incomplete.
  EXPECT_EQ(reply.status, 200u);
  EXPECT_FALSE(reply.complete);
  EXPECT_EQ(reply.body.size() % 501, 0u);
  // At most the 1499 records before the broken one may arrive, and always whole ones of 500 bytes
  // and a newline. Fewer is allowed too, since how much was sent before the break is left open.
  EXPECT_LE(reply.body.size(), 1499u * 501);
  // The records that went out are calculated.
  ASSERT_GE(reply.body.size(), 501u);
  EXPECT_EQ(reply.body.substr(500, 1), "\n");
  EXPECT_NE(reply.body.substr(0, 500), body.substr(0, 500));
}

// The largest resident size the process has had so far, from the VmHWM line that Linux keeps in
// KiB. It never goes down, so a test compares two readings of a server of its own. stoull skips
// the blanks before the number and stops at the unit. Gives 0 when the process or the line is not
// there.
std::uint64_t peak_memory_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

// A client that sends its whole body before it reads: the results wait in a
// temporary file, the server's memory stays bounded, nothing deadlocks.
TEST(ServeBatch, LargeBodySentBeforeReadingStaysInBoundedMemory) {
  ServeProcess server;
  const std::uint64_t before = peak_memory_kib(server.pid());
  std::string records;
  const Vectors& v = vectors();
  for (std::size_t k = 0; k < 1000; ++k) {
    const vornax21_case c = v.sent(k);
    records.append(reinterpret_cast<const char*>(&c.calc), sizeof c.calc);
  }
  constexpr std::size_t kRepeats = 200;  // 100 MB
  RawSocket raw(server.port());
  const std::uint64_t length = records.size() * kRepeats;
  ASSERT_TRUE(raw.write("POST /v1/batch?factor=1.0000 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
                        "Content-Length: " + std::to_string(length) + "\r\n\r\n"));
  // Nothing is read while these writes run. If the server stopped taking the body because its
  // results could not go out, they would block for good.
  for (std::size_t i = 0; i < kRepeats; ++i) ASSERT_TRUE(raw.write(records));
  // The marker is the end of a data chunk followed by the last, empty chunk. With it the read
  // returns at once; without it, it would wait for five seconds of silence.
  const std::string answer = raw.read_for(5000, "\r\n0\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u);
  // More than the body, since the results are as long as the records and the answer adds its head
  // and the chunk sizes.
  EXPECT_GT(answer.size(), length);
  const std::uint64_t peak = peak_memory_kib(server.pid());
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer keeps freed memory a while: no bound to see
  // The bound is 65536 KiB and the body is 97656 KiB (100000000 bytes), so a server that held the
  // body or its results in memory would go over it.
  EXPECT_LT(peak - before, 64u * 1024) << "peak " << peak << " KiB for a body of " << length / 1024 << " KiB";
#else
  (void)before;
  (void)peak;
#endif
  EXPECT_EQ(server.stop(), 0);
}

// A folder of the test's own for the batches' temporary files.
class TempDir {
 public:
  TempDir() {
    // mkdtemp() writes the name it chose over the six X's, so it needs a string it can change;
    // only after that is the pattern the path.
    std::string pattern = (std::filesystem::temp_directory_path() / "vornax21-serve-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    // The overload with an error code does not throw, which a destructor must not do. A folder
    // that cannot be removed is left behind.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads one value from /metrics over a connection of its own. The newline before the name and the
// blank after it make the match a whole name at the start of a line, so a longer name or a comment
// line is not taken for it. A name that is not there gives the largest 64-bit number, which fails
// checks for 0 and for an upper bound instead of passing as zero.
std::uint64_t metric(unsigned short port, const std::string& name) {
  Client client(port);
  const std::string text = client.get("/metrics").body;
  const std::size_t at = text.find("\n" + name + " ");
  return at == std::string::npos ? ~std::uint64_t{0} : std::stoull(text.substr(at + name.size() + 2));
}

// 1000 conformance records and their results with the factor 1.0000.
struct RecordBatch {
  std::string records, results;
  RecordBatch() {
    const Vectors& v = vectors();
    for (std::size_t k = 0; k < 1000; ++k) {
      const vornax21_case c = v.sent(k);
      records.append(reinterpret_cast<const char*>(&c.calc), sizeof c.calc);
    }
    // VORNAX21_batch calculates in place, so it works on a copy: 1000 records, each 500 bytes
    // after the one before. The records as sent stay in the other string.
    results = records;
    VORNAX21_VersionBlock version;
    VORNAX21_AdjustmentBlock adjustment;
    // Blanks first, then the six digits: the rest of the block holds spaces, as text fields do,
    // and not whatever was in memory. 010000 is the factor 1.0000 that head() puts in the query.
    std::memset(&adjustment, ' ', sizeof adjustment);
    std::memcpy(adjustment.adjustment_factor, "010000", 6);
    VORNAX21_batch(results.data(), 1000, 500, &version, &adjustment);
  }
  // The head declares the length for this many repeats, 500000 bytes each, so the caller has to
  // send exactly as many for the body to be complete: 200 make 100000000.
  std::string head(std::size_t repeats) const {
    return "POST /v1/batch?factor=1.0000 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
           "Content-Length: " + std::to_string(records.size() * repeats) + "\r\n\r\n";
  }
};

// The body of a chunked response (after its head), or what it holds up to
// where it breaks off.
std::string dechunked(const std::string& answer) {
  std::string body;
  std::size_t at = answer.find("\r\n\r\n");
  if (at == std::string::npos) return body;
  // Each turn reads a size in hex, takes that many bytes and steps over the CRLF behind them. For
  // "5", CRLF, "hello", CRLF, "0" the data starts at 3 and the next size at 3 + 5 + 2 = 10, where
  // the 0 ends the loop.
  for (at += 4;;) {
    const std::size_t line_end = answer.find("\r\n", at);
    if (line_end == std::string::npos) break;
    const std::size_t size = std::stoul(answer.substr(at, line_end - at), nullptr, 16);
    const std::size_t data = line_end + 2;
    // Size 0 is the last chunk. A chunk that reaches past the end of the answer is left out
    // altogether, so the result holds whole chunks only.
    if (size == 0 || data + size > answer.size()) break;
    body.append(answer, data, size);
    at = data + size + 2;
  }
  return body;
}

// A client that sends its whole body before it reads, more than
// --max-spool of results: the body is read no further while its results
// wait at the cap (the client's sends stop), and once it reads, it gets
// every result.
TEST(ServeBatch, SpoolStopsAtItsCapUntilTheClientReads) {
  // Declared before the server, so it is destroyed after it and the folder outlives the process
  // that writes there.
  TempDir dir;
  ProcessSetting setting;
  setting.env = {"TMPDIR=" + dir.path()};
  ServeProcess server({"--max-spool", "8MiB", "--threads", "2"}, setting);
  const RecordBatch batch;
  constexpr std::size_t kRepeats = 200;  // 100 MB
  RawSocket raw(server.port());
  ASSERT_TRUE(raw.write(batch.head(kRepeats)));
  std::atomic<std::uint64_t> sent{0};
  // The sends go on in a thread of their own, since they block once the server stops reading. From
  // here to the join nothing may return early: destroying a thread that is still joinable ends the
  // program. That is why the checks in between are EXPECTs.
  std::thread sender([&] {
    for (std::size_t i = 0; i < kRepeats && raw.write(batch.records); ++i) sent += batch.records.size();
  });
  // Until the sends stop.
  std::uint64_t last = 0;
  // Waits for five looks in a row, 200 ms apart, at which nothing more has gone out, or for 20
  // seconds at most.
  for (int still = 0, i = 0; still < 5 && i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    still = sent == last ? still + 1 : 0;
    last = sent;
  }
  // Half of the body leaves a wide margin over the 8 MiB cap, because bytes count as sent once the
  // kernel has them: the socket buffers on both sides fill up as well.
  EXPECT_LT(sent.load(), batch.records.size() * kRepeats / 2);
  EXPECT_LE(metric(server.port(), "vornax21_batch_spool_bytes"), 8u << 20);
  // Reading has to come before the join: the sender is blocked until results leave the spool and
  // the server takes more of the body.
  const std::string answer = raw.read_for(10000, "\r\n0\r\n\r\n");
  sender.join();
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u);
  const std::string body = dechunked(answer);
  ASSERT_EQ(body.size(), batch.results.size() * kRepeats);
  // Compared repeat by repeat, so a failure names the place where results were lost or mixed up
  // and does not print 100 MB.
  for (std::size_t i = 0; i < kRepeats; ++i)
    ASSERT_EQ(body.compare(i * batch.results.size(), batch.results.size(), batch.results), 0) << "repeat " << i;
  EXPECT_EQ(metric(server.port(), "vornax21_batch_spool_bytes"), 0u);
  EXPECT_EQ(server.stop(), 0);
}

// A client that sends a body and reads nothing, until it can send no more:
// whether the service stopped reading at the spool's cap or the disk under
// the spool is full (a file size limit here), the connection closes once
// the client has not taken its results for --timeout, and the spool is gone.
TEST(ServeBatch, ClientThatNeitherReadsNorSendsIsClosedAtItsDeadline) {
  TempDir dir;
  const struct {
    const char* name;
    std::vector<std::string> args;
    rlim_t file_size_limit;
    const char* logged;
  } cases[] = {
      {"the spool at its cap", {"--max-spool", "6MiB"}, RLIM_INFINITY, nullptr},
      {"the disk full", {}, 4 << 20, "cannot write the batch's temporary file"},
  };
  const RecordBatch batch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessSetting setting;
    setting.env = {"TMPDIR=" + dir.path()};
    // The limit stands in for a full disk: writes that would take a file beyond 4 MiB fail, while
    // the spool's own cap stays at its default.
    setting.file_size_limit = c.file_size_limit;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--timeout", "2", "--threads", "2"});
    ServeProcess server(args, setting);
    constexpr std::size_t kRepeats = 400;  // 200 MB
    RawSocket raw(server.port());
    ASSERT_TRUE(raw.write(batch.head(kRepeats)));
    std::atomic<bool> done{false};
    // The time of the last write that went through, kept as a plain tick count so that it can be
    // atomic; it is turned back into a time point after the join.
    std::atomic<Clock::rep> progressed{Clock::now().time_since_epoch().count()};
    Clock::time_point failed;
    std::thread sender([&] {
      for (std::size_t i = 0; i < kRepeats; ++i) {
        if (!raw.write(batch.records)) break;
        progressed = Clock::now().time_since_epoch().count();
      }
      // Not atomic, and needs no lock: the main thread reads it only after the join.
      failed = Clock::now();
      done = true;
    });
    for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // shutdown() wakes a send that is blocked in another thread, so the join below returns even if
    // the server never closes the connection.
    if (!done) ::shutdown(raw.fd(), SHUT_RDWR);  // it would hang: let the sender go
    sender.join();
    const double stalled = std::chrono::duration<double>(failed - Clock::time_point(Clock::duration(progressed.load()))).count();
    EXPECT_TRUE(done) << "the connection was still open after 30 s";
    // The two seconds of --timeout and two more of slack. The time runs from the last write of a
    // whole 500000-byte block, so it can only come out longer than the real silence, never
    // shorter.
    EXPECT_LT(stalled, 2 + 2.0) << "closed " << stalled << " s after the client's last send";
    if (c.logged != nullptr) {
      EXPECT_TRUE(server.wait_log(c.logged, 2)) << server.log();
    }
    // The client can see the connection close before the server has counted the batch as aborted,
    // so the metric gets up to 2.5 seconds to appear.
    for (int i = 0; i < 50 && metric(server.port(), "vornax21_batches_aborted_total") == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(metric(server.port(), "vornax21_batches_aborted_total"), 1u);
    EXPECT_EQ(metric(server.port(), "vornax21_batch_spool_bytes"), 0u);
    EXPECT_EQ(server.stop(), 0);
  }
}

// What the process holds in memory now, from VmRSS. Unlike the peak it falls again when memory is
// given back, which is what the test below looks for.
std::uint64_t resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

// Memory comes back after load, and a hostile body costs next to nothing:
// 30 clients at once, each with a 1 MB body of nested "[" (refused at the
// nesting limit before it costs memory), then large batches of both kinds.
TEST(ServeMemory, ResidentMemoryReturnsNearItsIdleSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps freed memory: no bound to see";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "a sanitizer's allocator keeps freed memory: no bound to see";
#endif
#endif
  ServeProcess server;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::uint64_t idle = resident_kib(server.pid());
  constexpr std::uint64_t kBound = 64 * 1024;  // KiB
  // Runs the work on that many connections at the same time, one thread each, and returns when all
  // are finished, so that no request is in flight when the memory is measured.
  const auto at_once = [&](std::size_t clients, const std::function<void(Client&)>& work) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < clients; ++i)
      threads.emplace_back([&] {
        Client client(server.port());
        work(client);
      });
    for (std::thread& t : threads) t.join();
  };
  at_once(30, [](Client& client) {
    // 1 MiB is within the body limit, so the body really reaches the parser: the answer is 400 for
    // its nesting and not 413 for its size.
    const Reply reply = client.post("/v1/calc", std::string(1 << 20, '['));
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(Json::parse(reply.body)["error"], "bad_json");
  });
  // Has to be read before the batches: the peak never comes down again, and their load would be
  // mixed into it. The 30 bodies alone are 30 MiB, so the 64 MiB bound leaves little for parsing
  // them.
  EXPECT_LT(peak_memory_kib(server.pid()) - idle, kBound) << "at the peak of the nested bodies";
  EXPECT_LT(resident_kib(server.pid()) - idle, kBound) << "after the nested bodies";
  const RecordBatch records;
  std::string lines;
  for (int i = 0; i < 50000; ++i) lines += Json::parse(typical_request()).dump() + "\n";
  at_once(8, [&](Client& client) {
    std::string body;
    for (int i = 0; i < 50; ++i) body += records.records;  // 25 MB
    EXPECT_EQ(client.post("/v1/batch?factor=1.0000", body, "application/octet-stream").status, 200u);
    EXPECT_EQ(client.post("/v1/batch", lines, "application/x-ndjson").status, 200u);
  });
  // Gives the server a moment to release what the last connections held before it is measured.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LT(resident_kib(server.pid()) - idle, kBound) << "after the batches: " << resident_kib(server.pid())
                                                        << " KiB, idle " << idle << " KiB";
  EXPECT_EQ(server.stop(), 0);
}

// ---------------------------------------------------------------- robustness

// 64 clients dripping a body a byte a second, 300 connections open and
// silent, garbage and 4 MiB headers: /v1/calc still answers others correctly
// within a second.
TEST(ServeRobustness, OthersAreServedWhileClientsMisbehave) {
  // Four threads against more than 360 connections that hold still: a server that gave a thread to
  // each connection would have none left for the client that is timed.
  ServeProcess server({"--threads", "4"});
  const std::string request = typical_request(), expected = expected_result(request);
  std::vector<std::unique_ptr<RawSocket>> silent, drippers;
  for (int i = 0; i < 300; ++i) silent.push_back(std::make_unique<RawSocket>(server.port()));
  for (int i = 0; i < 64; ++i) {
    drippers.push_back(std::make_unique<RawSocket>(server.port()));
    drippers.back()->write("POST /v1/calc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n");
  }
  std::atomic<bool> done{false};
  std::thread misbehaving([&] {
    for (int second = 0; !done; ++second) {
      // At a byte a second, the 1000 bytes these requests declare would take over a quarter of an
      // hour, so they stay unfinished for the whole test.
      for (auto& d : drippers) d->write("{");
      RawSocket garbage(server.port());
      garbage.write(std::string(1000, '\x01') + "\r\n\r\n");
      RawSocket big(server.port());
      big.write("GET / HTTP/1.1\r\nX: " + std::string(4 << 20, 'x'));
      // The second is slept in tenths, so that the thread ends soon after the test is done with
      // it.
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double slowest = 0;
  int answered = 0;
  for (const auto end = Clock::now() + std::chrono::seconds(3); Clock::now() < end; ++answered) {
    // The clock starts before the connection is made, so time spent waiting to be accepted counts
    // as well.
    const auto start = Clock::now();
    Client client(server.port());  // a new connection each time, behind the others
    const Reply reply = client.post("/v1/calc", request);
    slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - start).count());
    ASSERT_EQ(reply.status, 200u);
    ASSERT_EQ(reply.body, expected);
  }
  done = true;
  // The thread writes through the drippers, so it has to end before they are cleared below.
  misbehaving.join();
  EXPECT_LT(slowest, 1.0) << answered << " answered";
  // The drippers' requests are in flight: they would hold the stop until their deadline.
  drippers.clear();
  EXPECT_EQ(server.stop(), 0) << server.log().substr(0, 2000);
}

// ---------------------------------------------------------------- stopping

TEST(ServeStop, SigtermFinishesTheRequestsInFlight) {
  ServeProcess server;
  const std::string request = typical_request();
  // A request whose body is half sent, and a batch still streaming.
  RawSocket calc(server.port());
  calc.write("POST /v1/calc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(request.size()) + "\r\n\r\n" + request.substr(0, request.size() / 2));
  RawSocket batch(server.port());
  const std::string line = Json::parse(request).dump() + "\n";
  batch.write("POST /v1/batch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\n\r\n");
  // Frames data as one chunk: its length in hex, the data, a CRLF. 300 bytes begin with 12c.
  const auto chunk = [](const std::string& data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
  };
  batch.write(chunk(line));
  RawSocket idle(server.port());  // waits for a request that never comes
  // Gives the server time to read both beginnings. A request it has not started on when the signal
  // comes would not be in flight, and the test would prove nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Only the signal, not stop(): that would wait for the process to exit, while the process waits
  // for the requests this test has yet to finish.
  server.signal(SIGTERM);
  ASSERT_TRUE(server.wait_log("stopping"));
  // No new connections; the idle one is closed.
  idle.read_for(1000);
  EXPECT_TRUE(idle.closed());
  // The requests in flight finish.
  calc.write(request.substr(request.size() / 2));
  const std::string answer = calc.read_for(2000, expected_result(request));
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
  EXPECT_NE(answer.find(expected_result(request)), std::string::npos);
  batch.write(chunk(line) + "0\r\n\r\n");
  const std::string streamed = batch.read_for(2000, "\r\n0\r\n\r\n");
  EXPECT_EQ(streamed.rfind("HTTP/1.1 200 ", 0), 0u) << streamed;
  EXPECT_NE(streamed.find("0\r\n\r\n"), std::string::npos);
  // 0 sends no second signal and only waits, so the exit has to follow from the first SIGTERM.
  EXPECT_EQ(server.stop(0), 0) << server.log();
  EXPECT_NE(server.log().find("stopped"), std::string::npos);
}

// ---------------------------------------------------------------- observing

TEST(ServeObserving, MetricsAndLogsCountWhatHappened) {
  // The log is JSON from its first line on, and ServeProcess looks for the listening text in it to
  // learn the port, so this form has to contain that text too.
  ServeProcess server({"--log", "json"});
  Client client(server.port());
  const std::string request = typical_request();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client.post("/v1/calc", request).status, 200u);
  EXPECT_EQ(client.get("/v1/nothing").status, 404u);
  const std::string metrics = client.get("/metrics").body;
  EXPECT_NE(metrics.find("vornax21_http_requests_total{endpoint=\"/v1/calc\",status=\"200\"} 3\n"), std::string::npos)
      << metrics;
  // Unknown paths are counted together as "other", so the paths clients make up do not each add a
  // series to the metrics.
  EXPECT_NE(metrics.find("vornax21_http_requests_total{endpoint=\"other\",status=\"404\"} 1\n"), std::string::npos);
  EXPECT_NE(metrics.find("vornax21_results_total{return_code=\"08\"} 3\n"), std::string::npos);
  // The buckets are cumulative: +Inf holds every request, so it must equal the count checked next.
  EXPECT_NE(metrics.find("vornax21_http_request_duration_seconds_bucket{endpoint=\"/v1/calc\",le=\"+Inf\"} 3\n"),
            std::string::npos);
  EXPECT_NE(metrics.find("vornax21_http_request_duration_seconds_count{endpoint=\"/v1/calc\"} 3\n"), std::string::npos);
  // A request's line may reach the log after its answer has reached the client, so the test waits
  // for it before it stops the server.
  ASSERT_TRUE(server.wait_log("/v1/nothing"));
  EXPECT_EQ(server.stop(), 0);
  // One JSON object a line: method, path, status, bytes, microseconds.
  int requests = 0;
  std::istringstream log(server.log());
  for (std::string line; std::getline(log, line);) {
    // Every line has to parse, the ones about starting and stopping included; those carry no
    // method and are passed over in the count.
    const Json entry = Json::parse(line);
    if (!entry.contains("method")) continue;
    ++requests;
    for (const char* key : {"path", "status", "bytes", "us", "peer", "time"}) EXPECT_TRUE(entry.contains(key)) << line;
  }
  // Three calculations, the unknown path and the reading of /metrics itself.
  EXPECT_EQ(requests, 5);
}

// A log that nobody reads (stderr a pipe that has filled up): requests are
// answered as before; the lines that do not fit are dropped and counted,
// the log says how many once it is read again, and SIGTERM still ends the
// service.
TEST(ServeObserving, UnreadLogStopsNothing) {
  ServeProcess server({"--threads", "2"});
  ASSERT_TRUE(server.wait_log("listening"));
  const std::string request = typical_request(), expected = expected_result(request);
  // 600-byte lines: more of them than the pipe and the log's queue hold.
  const std::string long_path = "/v1/nothing/" + std::string(600, 'x');
  // Each pass logs 4000 lines of more than 600 bytes, over 2.4 MB. The ASSERT within it already
  // shows that requests are answered while the log is stuck.
  const auto fill = [&] {
    Client client(server.port());
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(client.get(long_path).status, 404u);
  };
  server.pause_log();
  fill();
  const auto start = Clock::now();
  Client fresh(server.port());
  EXPECT_EQ(fresh.post("/v1/calc", request).body, expected);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
  const std::uint64_t dropped = metric(server.port(), "vornax21_log_lines_dropped_total");
  EXPECT_GT(dropped, 0u);
  // Some lines must have got into the pipe and the queue before they filled up. This bound also
  // catches a missing metric, for which metric() gives its largest number.
  EXPECT_LT(dropped, 4000u);
  // Read again: the next line that gets in says how many went.
  server.resume_log();
  const std::string note = " log lines dropped: the log was not read fast enough";
  for (int i = 0; i < 50 && server.log().find(note) == std::string::npos; ++i) {
    // The note goes out with a later log line, so each turn makes one more request to cause such a
    // line.
    fresh.get("/healthz");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(server.log().find(note), std::string::npos);
  // Stopped while its log is stuck again.
  server.pause_log();
  fill();
  const auto stopping = Clock::now();
  // stop() starts reading the log again only once the process has ended, so the server has to exit
  // while its pipe is still full.
  EXPECT_EQ(server.stop(), 0);
  // Far below the 20 seconds after which stop() kills the process, so a server that waited for its
  // log would be noticed here.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopping).count(), 5.0);
}

}  // namespace
}  // namespace vornax21
