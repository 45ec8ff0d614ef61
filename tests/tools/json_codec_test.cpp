// The JSON codec: requests into records, records and results back to JSON.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "codec/json_codec.hpp"
#include "support/diff.hpp"
#include "support/request_builder.hpp"
#include "tool_support.hpp"

namespace {

using vornax21::Request;
using vornax21::json_codec::Json;
using vornax21::json_codec::parse_request;
namespace tt = vornax21::tool_testing;

// Uses EXPECT because ASSERT cannot stand in a function that returns a value. After a failure the
// caller goes on with whatever the request holds.
Request parsed(const std::string& text) {
  Request r;
  const auto outcome = parse_request(text, r);
  EXPECT_TRUE(outcome.ok) << text << "\n" << outcome.error;
  return r;
}

// Gives the bytes as stored, with padding and leading zeros and without a decimal point. The
// factor lies in the adjustment block, not in the calc record, so it needs a view of its own.
// `entry` counts from 1 in a table and is 0 for a field outside one.
std::string field(Request& r, std::string_view name, int entry = 0) {
  if (name == "adjustment_factor") return std::string(vornax21::RecordView(r.adjustment).text(name));
  return std::string(r.record().text(name, entry));
}

// Mixes the accepted forms on purpose: a count as a number and as a digit string, amounts with and
// without all their decimals. The byte comparison below then covers them together.
const char* const kTypical = R"({
  "type_code": "329", "option_flag": "N", "option_count": "000", "rate_indicator": "0",
  "start_date": "20240101", "end_date": "20240131",
  "code_table": [
    {"entry_code": "A0001", "group_code": "1000S", "entry_count": 10, "entry_weight": "1.0000"},
    {"entry_code": "A0002", "group_code": "2000T", "entry_count": "005", "entry_weight": "1.25"}
  ],
  "line_table": [
    {"line_code": "L001", "line_count": 4, "line_unit_amount": "150.00"},
    {"line_code": "L002", "line_count": 8, "line_unit_amount": "325"}
  ],
  "flat_amount": "0.00", "flat_suppress_class": " ", "flat_suppress_flag": " ",
  "limit_used_amount": "0.00", "limit_amount": "0.000",
  "adjustment_factor": "1.0000"
})";

TEST(JsonCodec, TypicalRequestGivesTheHostsBytesAndTheDocumentedResult) {
  Request r = parsed(kTypical);
  // Outputs come back from a request as zeros; the host leaves them as spaces.
  auto want = vornax21::testing::typical_request();
  // Only numeric outputs need setting, since the other fields missing from a request are spaces in
  // both records.
  want.set("line_count_1_3", "00000").set("line_count_total", "00000");
  want.set("excess_amount", "000000000").set("total_amount", "000000000");
  // The helper returns a text describing the differences, so an empty one means that the records
  // agree.
  EXPECT_EQ(vornax21::testing::calc_record_differences(reinterpret_cast<const unsigned char*>(&r.calc), want.bytes()), "");
  EXPECT_EQ(std::memcmp(&r.adjustment, &want.adjustment, sizeof r.adjustment), 0);

  // Has to follow the byte comparison, because it fills the outputs in r.calc. It also fills
  // r.version, which the result reads.
  r.calculate();
  // Parsing the file and dumping it again drops its indentation, so the comparison is of content
  // and not of layout.
  const Json want_result = Json::parse(tt::read_file(VORNAX21_EXAMPLES "/typical.result.json"));
  EXPECT_EQ(vornax21::json_codec::result_to_json(r.calc, r.version).dump(), want_result.dump());
}

TEST(JsonCodec, MissingFieldsAreSpacesAndNumericFieldsZeros) {
  Request r = parsed("{}");
  const char* calc = reinterpret_cast<const char*>(&r.calc);
  // `at` is the place in the whole record. For a field of a table it is the start of the entry
  // plus the field's offset inside that entry, so f.offset alone would be wrong there.
  const auto expect_fill = [&](const vornax21::Field& f, std::size_t at) {
    const std::string want(f.width, f.numeric() ? '0' : ' ');
    EXPECT_EQ(std::string(calc + at, f.width), want) << f.name << " at " << at;
  };
  for (const vornax21::Field& f : vornax21::layout::calc_record_fields) expect_fill(f, f.offset);
  for (const vornax21::Table& t : vornax21::layout::tables)
    for (int e = 1; e <= t.count; ++e)
      for (const vornax21::Field& f : vornax21::layout::fields_of(t.entry)) expect_fill(f, t.entry_offset(e) + f.offset);
  EXPECT_EQ(field(r, "adjustment_factor"), "000000");
  // The block opens with 13 bytes before the six digits of the factor, and those stay blank while
  // the factor becomes zeros.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.adjustment), 13), std::string(13, ' '));
}

// The forms a value may take, and the bytes each gives.
TEST(JsonCodec, ValuesFillTheirFieldsAsAHostWould) {
  // 1000 hex digits of '4' are 500 bytes of 0x44, the letter D. A field still holding D's
  // therefore came from the whole record, and one that does not was set by name.
  const std::string record_of_d = R"({"record_hex": ")" + std::string(1000, '4') + R"(", "type_code": "329"})";
  // Decimals are stored without their point, filled to the field's places: "325" with two decimals
  // is 32500, in nine digits "000032500", and "0.005" with three is 5. Leading zeros beyond the
  // width are dropped, while short text is padded on the right. raw and hex put non-digits even
  // into numeric fields. The literal "3\xff" "2" is split because the escape would otherwise take
  // in the 2.
  struct Case {
    std::string json;
    const char* field;
    int entry;
    const char* bytes;
  } cases[] = {
      {R"({"option_count": 5})", "option_count", 0, "005"},
      {R"({"option_count": "5"})", "option_count", 0, "005"},
      {R"({"option_count": "0005"})", "option_count", 0, "005"},
      {R"({"code_table": [{}, {"entry_weight": "1.25"}]})", "entry_weight", 2, "012500"},
      {R"({"line_table": [{"line_unit_amount": "325"}]})", "line_unit_amount", 1, "000032500"},
      {R"({"limit_amount": "0.005"})", "limit_amount", 0, "0000000005"},
      {R"({"limit_amount": "9999999.999"})", "limit_amount", 0, "9999999999"},
      {R"({"flat_amount": "000123.45"})", "flat_amount", 0, "12345"},
      {R"({"type_code": "32"})", "type_code", 0, "32 "},
      {R"({"type_code": {"raw": "3\u00ff2"}})", "type_code", 0, "3\xff" "2"},
      {R"({"line_table": [{"line_count": {"hex": "2d3031"}}]})", "line_count", 1, "-01"},
      {record_of_d, "start_date", 0, "DDDDDDDD"},
      {record_of_d, "type_code", 0, "329"},
      {R"({"adjustment_factor": "0.5"})", "adjustment_factor", 0, "005000"},
  };
  for (const Case& c : cases) {
    Request r = parsed(c.json);
    EXPECT_EQ(field(r, c.field, c.entry), c.bytes) << c.json;
  }
}

// Every kind of value that does not fit is refused with its field named.
TEST(JsonCodec, BadValuesAreRefusedNamingTheField) {
  // One digit short of the 1000 that a whole record takes.
  const std::string hex999(999, '0');
  // A count may be a JSON number but a decimal may not, not even a whole one such as 1. Entries
  // are numbered from 1 in the messages, so the third one is line_table[3]. In the broken text the
  // name takes columns 2 to 12, its value 15 to 19 and the comma 20, which puts the brace at 21.
  struct Case {
    std::string json;
    const char* error;
  } cases[] = {
      {R"({"line_table": [{}, {}, {"line_unit_amount": "1.234"}]})", "line_table[3].line_unit_amount: more than 2 decimals"},
      {R"({"flat_amount": 1.5})", "flat_amount: give decimals as strings"},
      {R"({"flat_amount": 1})", "flat_amount: give decimals as strings"},
      {R"({"flat_amount": "1000.00"})", "flat_amount: more than 3 integer digits"},
      {R"({"limit_amount": "-1.000"})", "limit_amount: a sign"},
      {R"({"limit_amount": "+1"})", "limit_amount: a sign"},
      {R"({"flat_amount": "1."})", "flat_amount: \"1.\" is not a decimal"},
      {R"({"flat_amount": "1,5"})", "flat_amount: \"1,5\" is not a decimal"},
      {R"({"flat_amount": ""})", "flat_amount: \"\" is not a decimal"},
      {R"({"option_count": -1})", "option_count: a sign"},
      {R"({"option_count": 1.0})", "option_count: a count must be a whole number"},
      {R"({"option_count": "1000"})", "option_count: more than 3 digits"},
      {R"({"option_count": 1000})", "option_count: more than 3 digits"},
      {R"({"code_table": [{"entry_count": "1e2"}]})", "code_table[1].entry_count: \"1e2\" is not a digit string"},
      {R"({"option_count": true})", "option_count: expected an integer or a digit string, not a boolean"},
      {R"({"type_code": "3290"})", "type_code: longer than its 3 characters"},
      {R"({"type_code": 329})", "type_code: expected a string, not a number"},
      {R"({"type_code": "\u20ac"})", "type_code: a character above U+00FF"},
      {R"({"type_code": {"raw": "32"}})", "type_code: raw must be exactly 3 characters"},
      {R"({"type_code": {"hex": "3g3232"}})", "type_code: hex holds a character that is not a hex digit"},
      {R"({"type_code": {"hex": "3232"}})", "type_code: hex must have exactly 6 digits"},
      {R"({"type_code": {"text": "329"}})", "type_code: an object value must be"},
      {R"({"record_hex": ")" + hex999 + R"("})", "record_hex: hex must have exactly 1000 digits"},
      {R"({"adjustment_hex": 7})", "adjustment_hex: hex must be a string"},
      {R"({"adjustment_factor": "1.00001"})", "adjustment_factor: more than 4 decimals"},
      {R"({"foo": 1})", "foo: unknown field"},
      {R"({"unused_0": " "})", "unused_0: unknown field"},
      {R"({"version_id": "C2010.6"})", "version_id: unknown field"},
      {R"({"code_table": [{"line_code": "L1"}]})", "code_table[1].line_code: unknown field"},
      {R"({"code_table": [{"entry_spare": "x"}]})", "code_table[1].entry_spare: unknown field"},
      {R"({"code_table": [{}, {}, {}, {}, {}, {}, {}]})", "code_table: more than 6 entries"},
      {R"({"code_table": {}})", "code_table: expected a list of entries"},
      {R"({"line_table": [[]]})", "line_table[1]: expected an object"},
      {R"([])", "request: expected a JSON object"},
      {R"({"type_code": "329",})", "request: not valid JSON: unexpected '}' at line 1, column 21"},
      {"", "request: no JSON value: the text is empty"},
  };
  for (const Case& c : cases) {
    Request r;
    const auto outcome = parse_request(c.json, r);
    EXPECT_FALSE(outcome.ok) << c.json;
    // Only the start of the message is compared, so a row may leave out the end of a longer one.
    EXPECT_EQ(outcome.error.substr(0, std::strlen(c.error)), c.error) << c.json;
  }
}

// A name given twice is refused naming it (the JSON library would keep the
// last one), and a text that is not JSON is said in the system's words with
// the line and column of the first byte that does not fit.
TEST(JsonCodec, DuplicateNamesAndBrokenJsonAreRefusedWithTheirPlace) {
  // `field` is empty when the text as a whole is at fault, and line and column are 0 when no place
  // is given. Otherwise both count from 1, and a text that ends too early is placed just after its
  // last byte. In the last row the first line opens three levels, so the fourteenth bracket after
  // two spaces, at column 16, is the seventeenth level.
  const struct {
    std::string text;
    std::string_view kind;
    const char* field;
    const char* detail;
    std::size_t line, column;
  } cases[] = {
      {R"({"flat_amount": "1.00", "flat_amount": "2.00"})", "duplicate_field", "flat_amount", "given more than once", 0, 0},
      {R"({"code_table": [{}, {"entry_code": "A", "group_code": "B", "entry_code": "C"}]})", "duplicate_field",
       "code_table[2].entry_code", "given more than once", 0, 0},
      {R"({"line_table": [{"line_count": {"hex": "303031", "hex": "303032"}}]})", "duplicate_field",
       "line_table[1].line_count", "\"hex\" given more than once", 0, 0},
      {R"({"code_table": [], "code_table": []})", "duplicate_field", "code_table", "given more than once", 0, 0},
      {"{\n  \"type_code\": \"329\",\n}", "bad_json", "", "not valid JSON: unexpected '}'", 3, 1},
      {"{\"type_code\": \"3\n29\"}", "bad_json", "", "not valid JSON: unexpected byte 0x0a", 1, 17},
      {"{\"type_code\": tru}", "bad_json", "", "not valid JSON: unexpected '}'", 1, 18},
      {"{\"type_code\": \"329\"} x", "bad_json", "", "not valid JSON: unexpected 'x'", 1, 22},
      {"{\"type_code\":\n", "bad_json", "", "not valid JSON: the text ends before the value is complete", 2, 1},
      {" \t\r\n", "bad_json", "", "no JSON value: the text is empty", 0, 0},
      {R"({"option_count": 1e999})", "bad_json", "", "not valid JSON: a number too large to read", 0, 0},
      // Nesting past 16 levels is refused at the bracket that passes it.
      {std::string(17, '['), "bad_json", "", "nested deeper than 16 levels (a request nests 4 at most)", 1, 17},
      {std::string(1000000, '['), "bad_json", "", "nested deeper than 16 levels (a request nests 4 at most)", 1, 17},
      {"{\"code_table\": [{\"entry_code\":\n  " + std::string(14, '[') + "{", "bad_json", "",
       "nested deeper than 16 levels (a request nests 4 at most)", 2, 16},
  };
  for (const auto& c : cases) {
    Request r;
    const auto outcome = parse_request(c.text, r);
    EXPECT_FALSE(outcome.ok) << c.text;
    EXPECT_EQ(outcome.kind, c.kind) << c.text;
    EXPECT_EQ(outcome.field, c.field) << c.text;
    // Compared in full, unlike the message prefixes of the other tests, because kind, field, line
    // and column are checked apart from it.
    EXPECT_EQ(outcome.detail, c.detail) << c.text;
    EXPECT_EQ(outcome.line, c.line) << c.text;
    EXPECT_EQ(outcome.column, c.column) << c.text;
  }
  // 16 levels are read (and this text then refused as no object); a parsed
  // document deeper than that is refused as the text is.
  EXPECT_EQ(parse_request(std::string(16, '[') + std::string(16, ']'), *std::make_unique<Request>()).error,
            "request: expected a JSON object, not an array");
  // The inner handler looks at the message and the kind and then throws again. Without that the
  // macro would see no exception and fail.
  EXPECT_THROW(
      try {
        // Json::parse itself accepts 40 levels, so the refusal has to come from the codec. The
        // temporary request lives until the end of the full expression, which is long enough for
        // the reference to it.
        vornax21::json_codec::request_from_json(Json::parse(std::string(40, '[') + std::string(40, ']')), *std::make_unique<Request>());
      } catch (const vornax21::json_codec::CodecError& e) {
        EXPECT_STREQ(e.what(), "request: nested deeper than 16 levels (a request nests 4 at most)");
        EXPECT_EQ(e.kind(), "bad_json");
        throw;
      },
      vornax21::json_codec::CodecError);
  // The same name in different objects is no duplicate.
  EXPECT_TRUE(parse_request(R"({"code_table": [{"entry_code": "A"}, {"entry_code": "B"}]})", *std::make_unique<Request>()).ok);
}

// The request is read as it is parsed, but refused as if the whole text had
// been read first: broken JSON and names given twice before any value, the
// whole records before the named fields, a table's size before its entries;
// and a named field overwrites the whole record wherever it stands.
TEST(JsonCodec, RefusalsComeAsForTheWholeTextAndNamedFieldsWin) {
  const std::string hex_d(1000, '4'), factor_hex = "20202020202020202020202020" "303230303030";  // 13 spaces, 2.0000
  // Most rows hold two faults, and the expected message shows which one ranks higher. In the
  // first, flat_amount 1.5 is a bad value at column 17, yet the stray brace at 27 is reported. In
  // the fourth, record_hex is named although adjustment_hex stands before it. A table's size goes
  // before its own entries only: a bad type_code is still refused ahead of a table with seven.
  const struct {
    std::string text;
    const char* error;
  } refused[] = {
      {R"({"flat_amount": 1.5, "x": })", "request: not valid JSON: unexpected '}' at line 1, column 27"},
      {R"({"flat_amount": 1.5, "type_code": "1", "type_code": "2"})", "type_code: given more than once"},
      {R"({"flat_amount": 1.5, "record_hex": "00"})", "record_hex: hex must have exactly 1000 digits, not 2"},
      {R"({"flat_amount": 1.5, "adjustment_hex": [], "record_hex": 1})", "record_hex: hex must be a string, not a number"},
      {R"({"code_table": [{"entry_code": "TOOLONG"}, {}, {}, {}, {}, {}, {}]})", "code_table: more than 6 entries (7)"},
      {R"({"type_code": 1, "code_table": [{}, {}, {}, {}, {}, {}, {}]})", "type_code: expected a string, not a number"},
      {R"({"code_table": [{"": 1}]})", "code_table[1].: unknown field"},
      {R"({"type_code": {"hex": 5, "raw": "329"}})", "type_code: an object value must be"},
      {R"([{"type_code": 1}])", "request: expected a JSON object, not an array"},
  };
  for (const auto& c : refused) {
    Request r;
    const auto outcome = parse_request(c.text, r);
    EXPECT_FALSE(outcome.ok) << c.text;
    EXPECT_EQ(outcome.error.substr(0, std::strlen(c.error)), c.error) << c.text;
    // A parsed document is refused alike.
    if (outcome.kind == vornax21::json_codec::kind::bad_json && outcome.line != 0) continue;
    // A parsed document has kept just one of the two values, so the fault is no longer there to be
    // found.
    if (outcome.kind == vornax21::json_codec::kind::duplicate_field) continue;
    try {
      vornax21::json_codec::request_from_json(Json::parse(c.text), r);
      // Reached only when nothing was thrown, so that an accepted document counts as a failure.
      ADD_FAILURE() << c.text << " was accepted as a document";
    } catch (const vornax21::json_codec::CodecError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.error)), c.error) << c.text;
    }
  }
  // The named type_code stands before record_hex in the text and the factor before adjustment_hex,
  // so applying members in text order would lose both. The expected 010370 is the named 1.0370 and
  // not the 020000 of the hex block.
  Request r = parsed(R"({"type_code": "329", "record_hex": ")" + hex_d + R"(", "adjustment_factor": "1.0370", "adjustment_hex": ")" +
                     factor_hex + R"("})");
  EXPECT_EQ(field(r, "type_code"), "329");
  EXPECT_EQ(field(r, "start_date"), "DDDDDDDD");
  EXPECT_EQ(field(r, "adjustment_factor"), "010370");
}

// decode then encode gives back every byte, whatever the record holds:
// binary bytes outside the fields, non-digits in numeric fields, blanks.
TEST(JsonCodec, EveryConformanceRecordSurvivesDecodeAndEncode) {
  const auto vectors = tt::conformance_vectors();
  // Stops a short or failed load from passing as a clean run over few records or none.
  ASSERT_EQ(vectors.size(), 10000u);
  std::size_t failures = 0;
  for (const tt::Vector& v : vectors) {
    // Both the record as sent and the one that came back are tried, which makes 20000 round trips.
    // The returned one is paired with the adjustment block that was sent.
    for (const VORNAX21_CalcRecord* record : {&v.sent.calc, &v.returned}) {
      const Json j = vornax21::json_codec::record_to_json(*record, &v.sent.adjustment);
      Request back;
      const auto outcome = parse_request(j.dump(), back);
      // The memory is compared only after a successful parse, and then as whole structs, so bytes
      // outside the named fields count as well.
      const bool same = outcome.ok && std::memcmp(&back.calc, record, sizeof back.calc) == 0 &&
                        std::memcmp(&back.adjustment, &v.sent.adjustment, sizeof back.adjustment) == 0;
      // The increment runs for each mismatch, but only the first five are printed. The total is
      // checked after the loop.
      if (!same && ++failures <= 5) ADD_FAILURE() << outcome.error << "\n" << j.dump();
    }
  }
  EXPECT_EQ(failures, 0u);
}

// The request is not calculated, so the result shows the input bytes as they stand. A blank among
// digits is printable and comes out as raw, while 00 and ff need hex. The second line count was
// never given, so its zeros read as "0", and with no return code set the meaning is empty.
TEST(JsonCodec, ResultGivesBytesThatAreNotDigitsAsRawOrHex) {
  Request r = parsed(R"({"flat_amount": {"raw": "12 45"}, "line_table": [{"line_count": {"hex": "00ff31"}}]})");
  const Json j = vornax21::json_codec::result_to_json(r.calc, r.version);
  EXPECT_EQ(j["flat_amount"].dump(), R"({"raw":"12 45"})");
  EXPECT_EQ(j["line_counts"][0].dump(), R"({"hex":"00ff31"})");
  EXPECT_EQ(j["line_counts"][1], "0");
  EXPECT_EQ(j["return_code_meaning"], "");
}

// The factor rule of the commands and the service: given by the request or
// by the fallback, never missing, never two different ones.
TEST(JsonCodec, AdjustmentFactorIsGivenOnceOrRefused) {
  using vornax21::json_codec::settle_adjustment_factor;
  // The two factors are compared by value and not by spelling: "1.037" and "1.0370" both become
  // 010370 and agree. A fallback that does not fit is refused under the name --factor, since the
  // request is not at fault.
  const struct {
    const char* json;
    std::optional<std::string> fallback;
    const char* factor;  // the field's digits afterwards, or nullptr when refused
    const char* error;
  } cases[] = {
      {R"({"adjustment_factor": "1.0370"})", std::nullopt, "010370", ""},
      {R"({})", std::string("1.0370"), "010370", ""},
      {R"({"adjustment_factor": "1.037"})", std::string("1.0370"), "010370", ""},
      {R"({"adjustment_factor": {"raw": "010000"}})", std::nullopt, "010000", ""},
      {R"({})", std::nullopt, nullptr, "adjustment_factor: missing: the request must give its adjustment_factor"},
      {R"({"adjustment_factor": "1.0000"})", std::string("1.0370"), nullptr,
       "adjustment_factor: the request gives 1.0000 and --factor gives 1.0370"},
      {R"({})", std::string("1.23456"), nullptr, "--factor: more than 4 decimals"},
  };
  for (const auto& c : cases) {
    vornax21::Request r;
    const auto outcome = parse_request(c.json, r);
    // A missing factor is no parse error, so even the refused rows must get past this point.
    ASSERT_TRUE(outcome.ok) << c.json;
    try {
      // The parse outcome has to say whether a factor was given, because a missing one leaves
      // 000000 in the field, the same bytes as a factor of zero.
      settle_adjustment_factor(r, outcome.factor_given, c.fallback);
      ASSERT_NE(c.factor, nullptr) << c.json << " was accepted";
      // The length is passed because the field is six bytes wide and is not a terminated string.
      EXPECT_EQ(std::string(r.adjustment.adjustment_factor, 6), c.factor) << c.json;
    } catch (const vornax21::json_codec::CodecError& e) {
      // A row that names a factor must not end up here. For the others the message is checked
      // next.
      EXPECT_EQ(c.factor, nullptr) << c.json << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.error)), c.error) << c.json;
    }
  }
}

}  // namespace
