// vornax21_json, the C interface of the JSON forms: the same answers as the
// command line, byte for byte, the same error objects, and no misuse that
// reaches memory.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tool_support.hpp"
#include "vornax21_json.h"

namespace {

namespace fs = std::filesystem;
namespace tt = vornax21::tool_testing;
using Json = nlohmann::ordered_json;

// The answer of one entry: its result and its text.
struct Answer {
  int32_t result;
  // Empty as well when the entry left its out pointer null, so only `result` tells misuse from an
  // empty answer.
  std::string text;
};

using Entry = int32_t (*)(const char*, size_t, const char*, uint32_t, char**, size_t*);

// Calls one entry and copies its text before giving the buffer back, so callers hold no memory of
// the library. Results and refusals arrive through the same out pointer, which is why both are
// read and freed alike.
Answer ask(Entry entry, const std::string& request, const char* factor = nullptr, uint32_t flags = 0) {
  char* out = nullptr;
  size_t length = 0;
  // The request goes in as pointer and size, so an empty text and one with NUL bytes inside reach
  // the entry whole. `out` and `length` start as null and 0, so an entry that writes neither gives
  // an empty text.
  const int32_t result = entry(request.data(), request.size(), factor, flags, &out, &length);
  Answer a{result, out == nullptr ? std::string() : std::string(out, length)};
  if (out != nullptr) {
    // strlen stops at the first NUL, so equality shows both that the terminator is there and that
    // no NUL stands inside the text.
    EXPECT_EQ(std::strlen(out), length) << "the text is NUL-terminated at its length";
  }
  // Must come after the copy into `a`. It also runs with a null pointer when the entry gave no
  // text.
  VORNAX21_json_free(out);
  return a;
}

std::vector<fs::path> example_requests() { return tt::example_requests(VORNAX21_EXAMPLES); }
using tt::result_path;

// Calc is held against the stored result file next to each example, explain against a live run of
// the command, both in the indented form.
TEST(JsonApi, CalcAndExplainOfEveryExampleAreTheCommandLinesBytes) {
  tt::ScratchDir dir("json-api-examples");
  const std::vector<fs::path> requests = example_requests();
  // With a missing or nearly empty example directory the loop below would pass without checking
  // anything.
  ASSERT_GT(requests.size(), 10u);
  for (const fs::path& path : requests) {
    SCOPED_TRACE(path.filename().string());
    const std::string request = tt::read_file(path);
    const Answer calc = ask(VORNAX21_json_calc, request, nullptr, VORNAX21_JSON_INDENT);
    EXPECT_EQ(calc.result, 0);
    EXPECT_EQ(calc.text, tt::read_file(result_path(path)));
    // One line with the same content and order of keys.
    const Answer compact = ask(VORNAX21_json_calc, request);
    // ordered_json keeps the keys as they stood in the indented text. A map that sorts its keys
    // would make this comparison fail for every answer whose keys are not in alphabetical order.
    EXPECT_EQ(compact.text, Json::parse(calc.text).dump());

    const tt::Run explained = tt::run_cli(dir.path(), "explain --json '" + path.string() + "'");
    ASSERT_EQ(explained.status, 0) << explained.err;
    EXPECT_EQ(ask(VORNAX21_json_explain, request, nullptr, VORNAX21_JSON_INDENT).text, explained.out);
  }
}

TEST(JsonApi, RefusalsAreTheErrorObjectsOfEveryFrontEnd) {
  const std::string typical = tt::read_file(fs::path(VORNAX21_EXAMPLES) / "typical.json");
  // Taking the factor out of a request that is otherwise complete leaves the third argument as its
  // only source. The rows using `typical` keep their own factor, so there the two can disagree.
  Json without_factor = Json::parse(typical);
  without_factor.erase("adjustment_factor");
  const std::string bare = without_factor.dump();
  struct Case {
    const char* name;
    std::string request;
    const char* factor;
    int32_t result;
    // Only the keys listed here are compared, so a further key in the answer does not fail a case.
    // The wording of `detail` is not compared, only that there is some.
    Json want;  // the whole error object, or the result's return_code and total
  };
  const Case cases[] = {
      {"no factor anywhere", bare, nullptr, VORNAX21_JSON_REFUSED,
       {{"error", "missing_field"}, {"field", "adjustment_factor"}}},
      {"the factor given aside", bare, "1.0000", 0, {{"return_code", "08"}, {"total_amount", "1458.82"}}},
      {"the factor aside is none", bare, "1.00005", VORNAX21_JSON_REFUSED,
       {{"error", "bad_value"}, {"field", "adjustment_factor"}}},
      {"two factors that differ", typical, "1.1000", VORNAX21_JSON_REFUSED,
       {{"error", "bad_value"}, {"field", "adjustment_factor"}}},
      {"not JSON", "{\n  \"type_code\": 329,,\n}", nullptr, VORNAX21_JSON_REFUSED,
       {{"error", "bad_json"}, {"field", nullptr}, {"line", 2}, {"column", 20}}},
      {"a name given twice", R"({"type_code": "329", "type_code": "322"})", nullptr, VORNAX21_JSON_REFUSED,
       {{"error", "duplicate_field"}, {"field", "type_code"}}},
      {"an unknown name", R"({"type_cod": "329"})", nullptr, VORNAX21_JSON_REFUSED,
       {{"error", "unknown_field"}, {"field", "type_cod"}}},
      {"a value too wide", R"({"code_table": [{"entry_weight": "12.34567"}], "adjustment_factor": "1.0000"})", nullptr,
       VORNAX21_JSON_REFUSED, {{"error", "bad_value"}, {"field", "code_table[1].entry_weight"}}},
      {"an empty text", "", nullptr, VORNAX21_JSON_REFUSED, {{"error", "bad_json"}, {"field", nullptr}}},
      {"a text longer than any request", std::string(VORNAX21_JSON_MAX_TEXT + 1, ' '), nullptr, VORNAX21_JSON_REFUSED,
       {{"error", "too_large"}, {"field", nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both entries must refuse alike, so every request is put to each of them.
    for (Entry entry : {VORNAX21_json_calc, VORNAX21_json_explain}) {
      const Answer a = ask(entry, c.request, c.factor);
      ASSERT_EQ(a.result, c.result) << a.text;
      const Json got = Json::parse(a.text);
      if (c.result == 0) {
        // Calc answers with the result itself, explain nests the same object under "result".
        const Json& result = entry == VORNAX21_json_calc ? got : got["result"];
        for (const auto& [key, value] : c.want.items()) EXPECT_EQ(result[key], value) << key;
        continue;
      }
      for (const auto& [key, value] : c.want.items()) EXPECT_EQ(got[key], value) << key << " in " << a.text;
      EXPECT_TRUE(got["detail"].is_string() && !got["detail"].get<std::string>().empty()) << a.text;
    }
  }
}

TEST(JsonApi, EncodeAndDecodeAreTheCommandLinesRecords) {
  tt::ScratchDir dir("json-api-records");
  for (const fs::path& path : example_requests()) {
    SCOPED_TRACE(path.filename().string());
    const std::string request = tt::read_file(path);
    VORNAX21_CalcRecord calc;
    VORNAX21_AdjustmentBlock adjustment;
    // A non-null start value, so the check for null below proves that success clears the pointer
    // instead of leaving it alone. It is never dereferenced or freed.
    char* error = reinterpret_cast<char*>(1);
    ASSERT_EQ(VORNAX21_json_encode(request.data(), request.size(), &calc, &adjustment, &error, nullptr), 0);
    EXPECT_EQ(error, nullptr);
    const tt::Run encoded = tt::run_cli(dir.path(), "encode '" + path.string() + "'");
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(tt::record_bytes(calc), encoded.out);

    // The command names the file without a directory, so it has to lie in the directory passed to
    // run_cli.
    tt::write_file(dir / "record.bin", encoded.out);
    const tt::Run decoded = tt::run_cli(dir.path(), "decode record.bin");
    char* out = nullptr;
    // No adjustment block is passed, because record.bin holds the calc record alone and the two
    // outputs must match.
    ASSERT_EQ(VORNAX21_json_decode(&calc, nullptr, VORNAX21_JSON_INDENT, &out, nullptr), 0);
    EXPECT_EQ(std::string(out), decoded.out);
    VORNAX21_json_free(out);

    // The result of the calculated records is calc --json's.
    VORNAX21_VersionBlock version;
    // The calculation writes its outputs into `calc` itself, so it has to follow the encode and
    // decode checks, which need the record as it was sent.
    ASSERT_EQ(VORNAX21(&calc, &version, &adjustment), 0);
    ASSERT_EQ(VORNAX21_json_result(&calc, &version, VORNAX21_JSON_INDENT, &out, nullptr), 0);
    EXPECT_EQ(std::string(out), tt::read_file(result_path(path)));
    VORNAX21_json_free(out);
  }

  // A refused request leaves the records as they were.
  VORNAX21_CalcRecord calc;
  // An 'x' is neither the space nor the zero that a request gives for missing fields, so even a
  // partly filled record would show in the memcmp below.
  std::memset(&calc, 'x', sizeof calc);
  const VORNAX21_CalcRecord before = calc;
  char* error = nullptr;
  const std::string bad = R"({"type_code": "3290"})";
  ASSERT_EQ(VORNAX21_json_encode(bad.data(), bad.size(), &calc, nullptr, &error, nullptr), VORNAX21_JSON_REFUSED);
  EXPECT_EQ(Json::parse(error)["field"], "type_code");
  VORNAX21_json_free(error);
  EXPECT_EQ(std::memcmp(&calc, &before, sizeof calc), 0);
}

// The framing of a buffer through the scan: its stride, or the error object.
Answer framing_of(const std::string& bytes, size_t forced = 0, size_t chunk = 4096) {
  // Drives one scan through its order of calls: begin with the total length, feed chunks by rising
  // offset, then end once for the answer. An empty buffer is never fed, so its answer comes from
  // the length alone.
  VORNAX21_json_framing_scan* scan = VORNAX21_json_framing_begin(bytes.size(), forced);
  if (scan == nullptr) return {VORNAX21_MISUSE, ""};
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    // The last chunk may be shorter: 2000 bytes fed by 7 give 285 full chunks and one of 5.
    const size_t n = std::min(chunk, bytes.size() - at);
    // A zero means that further bytes cannot change the answer. The scan still has to go to
    // framing_end, which gives it.
    if (VORNAX21_json_framing_feed(scan, at, bytes.data() + at, n) == 0) break;
  }
  // 99 is no stride, so a success that forgot to write the value would show up as "99".
  size_t stride = 99;
  char* error = nullptr;
  const int32_t result = VORNAX21_json_framing_end(scan, "in.bin", &stride, &error, nullptr);
  // `error` is turned into a string only on a nonzero result, since building a std::string from a
  // null pointer is undefined.
  Answer a{result, result == 0 ? std::to_string(stride) : std::string(error)};
  VORNAX21_json_free(error);
  return a;
}

TEST(JsonApi, FramingIsTheRuleOfEveryReader) {
  const std::string record(500, 'r');
  const auto framed = [&](int count, const std::string& separator) {
    std::string out;
    for (int i = 0; i < count; ++i) out += record + separator;
    return out;
  };
  // Three newline records start at 0, 501 and 1002, so byte 1001 is the separator of the second.
  // Of the three strides only 501 divides the 1503 bytes.
  std::string wrong = framed(3, "\n");
  wrong[1001] = 'x';  // record 2 followed by another byte
  struct Case {
    const char* name;
    std::string bytes;
    size_t forced;
    int32_t result;
    std::string want;  // the stride, or a part of the detail
  };
  // 500 newline records take 250500 bytes, which is also 501 times 500, so the length fits two
  // framings and the separators decide. The last row cuts 1506 bytes to 1505, which leaves the
  // record at offset 1004 one byte short of 502.
  const Case cases[] = {
      {"empty", "", 0, 0, "0"},
      {"empty, forced", "", 501, 0, "0"},
      {"back to back", framed(4, ""), 0, 0, "500"},
      {"newlines", framed(4, "\n"), 0, 0, "501"},
      {"CRLF", framed(4, "\r\n"), 0, 0, "502"},
      {"500 newline records are also 501 fixed ones", framed(500, "\n"), 0, 0, "501"},
      {"a forced framing is taken", framed(500, "\n"), 500, 0, "500"},
      {"a forced framing's separators are checked", framed(501, ""), 501, VORNAX21_JSON_REFUSED,
       "record 1 at offset 0 is not followed by"},
      {"a short record", framed(2, "") + "abc", 0, VORNAX21_JSON_REFUSED, "no framing fits at offset"},
      {"a wrong separator", wrong, 0, VORNAX21_JSON_REFUSED, "record 2 at offset 501 is not followed by"},
      {"a forced framing's length is checked", framed(3, "\r\n").substr(0, 1505), 502, VORNAX21_JSON_REFUSED,
       "record 3 at offset 1004 is short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 7 divides none of 500, 501 and 502, so record boundaries fall inside chunks. The large size
    // takes each buffer here in one feed.
    for (size_t chunk : {size_t{7}, size_t{1} << 20}) {
      const Answer a = framing_of(c.bytes, c.forced, chunk);
      ASSERT_EQ(a.result, c.result) << a.text;
      if (c.result == 0) {
        EXPECT_EQ(a.text, c.want);
        continue;
      }
      const Json error = Json::parse(a.text);
      EXPECT_EQ(error["error"], "bad_records");
      EXPECT_EQ(error["field"], nullptr);
      EXPECT_NE(error["detail"].get<std::string>().find("in.bin: "), std::string::npos) << a.text;
      EXPECT_NE(error["detail"].get<std::string>().find(c.want), std::string::npos) << a.text;
    }
  }
  // 499 is no stride, so there is no scan and nothing to end.
  EXPECT_EQ(VORNAX21_json_framing_begin(1000, 499), nullptr);

  // The scan says when reading on can change nothing: a length that only
  // back-to-back records fit needs no byte read, a newline file every one,
  // and so does a refusal whose first place a separator may still move.
  for (const auto& [bytes, settled] : {std::pair{framed(4, ""), true}, std::pair{framed(4, "\n"), false},
                                       std::pair{framed(2, "") + "abc", false}}) {
    VORNAX21_json_framing_scan* scan = VORNAX21_json_framing_begin(bytes.size(), 0);
    // Of 500, 501 and 502, only 500 divides 2000 bytes, so the first byte already settles it. 2004
    // bytes are four records of 501 and their newlines must be seen, while 1003 bytes fit none.
    EXPECT_EQ(VORNAX21_json_framing_feed(scan, 0, bytes.data(), 1), settled ? 0 : 1) << bytes.size();
    size_t stride = 0;
    char* error = nullptr;
    VORNAX21_json_framing_end(scan, nullptr, &stride, &error, nullptr);
    VORNAX21_json_free(error);
  }
}

// Each call lacks a pointer it cannot do without, and `out` must still be null afterwards. A null
// adjustment block alone is no misuse: the refused encode above passes one and gets
// VORNAX21_JSON_REFUSED.
TEST(JsonApi, MisuseReadsAndWritesNothing) {
  char* out = nullptr;
  EXPECT_EQ(VORNAX21_json_calc("{}", 2, nullptr, 0, nullptr, nullptr), VORNAX21_MISUSE);
  EXPECT_EQ(VORNAX21_json_explain(nullptr, 5, nullptr, 0, &out, nullptr), VORNAX21_MISUSE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(VORNAX21_json_encode("{}", 2, nullptr, nullptr, &out, nullptr), VORNAX21_MISUSE);
  EXPECT_EQ(VORNAX21_json_decode(nullptr, nullptr, 0, &out, nullptr), VORNAX21_MISUSE);
  EXPECT_EQ(VORNAX21_json_result(nullptr, nullptr, 0, &out, nullptr), VORNAX21_MISUSE);
  EXPECT_EQ(VORNAX21_json_framing_feed(nullptr, 0, "", 0), VORNAX21_MISUSE);
  EXPECT_EQ(VORNAX21_json_framing_end(nullptr, nullptr, nullptr, nullptr, nullptr), VORNAX21_MISUSE);
  EXPECT_EQ(out, nullptr);
  VORNAX21_json_free(nullptr);
  // A request with NUL bytes inside is read as the bytes it is.
  const std::string nul("{\"type_code\": \"3\0\"}", 20);
  // The 20 bytes are the literal's 19, one of them a NUL inside the string value, and its closing
  // NUL.
  EXPECT_EQ(ask(VORNAX21_json_calc, nul).result, VORNAX21_JSON_REFUSED);
}

// The expected answers are taken on one thread first. Eight threads then ask for the same texts
// over 20 rounds and only count differences, which are checked after the join.
TEST(JsonApi, ThreadsAtOnceGetTheirOwnAnswers) {
  const std::vector<fs::path> requests = example_requests();
  std::vector<std::string> texts, want;
  for (const fs::path& path : requests) {
    texts.push_back(tt::read_file(path));
    want.push_back(ask(VORNAX21_json_explain, texts.back()).text);
  }
  // One int per thread, so no two threads write the same element and no lock is needed.
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        for (std::size_t i = 0; i < texts.size(); ++i) {
          // Each thread starts at its own index and wraps round, so thread 3 begins with the
          // fourth text while thread 0 asks for the first. That way different requests are in work
          // at once.
          const std::size_t k = (i + static_cast<std::size_t>(t)) % texts.size();
          wrong[static_cast<std::size_t>(t)] += ask(VORNAX21_json_explain, texts[k]).text != want[k];
        }
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

}  // namespace
