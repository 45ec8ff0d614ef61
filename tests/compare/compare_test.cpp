// vornax21 compare, run as a user runs it, on pairs of small result files
// made from one generated file: the library's results for the first
// conformance requests, changed here and there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <thread>

#include "codec/json_codec.hpp"
#include "tool_support.hpp"

namespace {

using vornax21::Field;
using vornax21::json_codec::Json;
namespace tt = vornax21::tool_testing;
namespace calc = vornax21::layout::calc_record;
namespace line = vornax21::layout::line_entry;

// The report tests write this out as 500-byte records. Offsets such as 1500 for record 4 and 20000
// bytes for the 40 records follow from it, and some expected texts hold those numbers literally,
// so a change of record size needs them updated too.
constexpr std::size_t kRecord = sizeof(VORNAX21_CalcRecord);
// Also fixed in literal texts below, such as "40 records" and "record 40 at offset 19539", so it
// cannot be changed alone.
constexpr std::size_t kRecords = 40;

// The library's results for the first kRecords conformance requests.
const std::string& results() {
  // Built on the first call and then shared by the tests in this process. Callers that change
  // bytes do so in their own copy, because every later case starts from this one.
  static const std::string bytes = [] {
    std::string out;
    const auto vectors = tt::conformance_vectors();
    for (std::size_t k = 0; k < kRecords; ++k) out += tt::record_bytes(vectors[k].returned);
    return out;
  }();
  return bytes;
}

// A field of record `index` (from 0) of a fixed-framing file.
char* at(std::string& file, std::size_t index, const Field& f, std::size_t base = 0) {
  // The pointer goes into the string's own buffer, so it is good only until the string is resized
  // or reassigned. The arithmetic assumes records without newlines between them, which is why
  // cases edit first and reframe afterwards. `index` must name a record the file has; nothing here
  // checks it.
  return file.data() + index * kRecord + base + f.offset;
}
char* line_at(std::string& file, std::size_t index, int entry, const Field& f) {
  // Entries count from 1, as in the report's path line_table[1].line_amount, while `index` counts
  // records from 0.
  return at(file, index, f, calc::line_table.entry_offset(entry));
}
std::string text(const char* p, const Field& f) { return {p, f.width}; }

// Adds `delta` units of the last digit to the digits at p.
void add(char* p, const Field& f, long long delta) {
  // The field must hold digits, and the result must be neither negative nor wider than the field,
  // because exactly f.width digits are written back. With a scale of 2, a delta of 1 is one cent:
  // 000000123 becomes 000000124.
  long long v = std::stoll(std::string(p, f.width)) + delta;
  // Fills from the last digit backwards, so leading zeros come back by themselves once v has run
  // down to 0.
  for (std::size_t i = f.width; i-- > 0; v /= 10) p[i] = static_cast<char>('0' + v % 10);
}

// Gives a field's digits as the report prints them, with the point placed by the field's scale, so
// that expected values can be taken from the generated records instead of being written down here.
std::string decimal(const char* p, const Field& f) {
  return vornax21::json_codec::digits_to_decimal({p, f.width}, f.scale);
}

// Expects whole fixed records. Each 500 bytes become 501, so record k (from 0) starts at 501 k
// afterwards and at() no longer finds its fields.
std::string newline_framed(const std::string& fixed) {
  std::string out;
  for (std::size_t k = 0; k < fixed.size(); k += kRecord) out += fixed.substr(k, kRecord) + "\n";
  return out;
}

// Every key of `want` has its value in `got`; objects are compared key by key.
void expect_subset(const Json& got, const Json& want, const std::string& where = "") {
  // Only the keys of `want` are visited, so a case states just what it is about and extra keys in
  // the report pass. Arrays are not descended into: they must match as a whole.
  for (const auto& [key, value] : want.items()) {
    // Stops before got[key] is read, since that operator needs an existing key on a const object.
    // The assertion leaves only this call; an outer call goes on with its next key.
    ASSERT_TRUE(got.contains(key)) << where << key << " missing in " << got.dump();
    if (value.is_object())
      expect_subset(got[key], value, where + key + ".");
    else
      EXPECT_EQ(got[key], value) << where << key;
  }
}

// One run of the command: `make` edits both files and says what to expect, then CompareCase writes
// the files, runs the command and checks the outcome.
struct Case {
  std::string name;
  // Both strings start as the same results, and `want` as an empty object. Besides report keys,
  // `want` may carry four helper keys that the test checks itself: return_code_pairs,
  // changed_pair, example_fields and example_offset.
  std::function<void(std::string& expected, std::string& actual, Json& want)> make;
  std::string options;
  // The exit status: 0 when the files agree or differ within what the options allow, 1 when they
  // differ beyond that, 2 when the comparison could not be made.
  int status;
  std::string message;  // for status 2: what stderr must say
  // Comes last so that cases can leave it out; only the missing-file case names another pair.
  std::string files = "expected.bin actual.bin";
};

// "records" is the sum of the four kinds, each compared pair falling into exactly one of them.
// Extra records stay outside the sum: a file one record longer still gives 40 records and 1 extra.
Json counts(std::uint64_t identical, std::uint64_t differing, std::uint64_t within, std::uint64_t inputs,
            std::uint64_t extra_expected = 0, std::uint64_t extra_actual = 0) {
  return {{"records", identical + differing + within + inputs}, {"identical", identical},
          {"differing", differing}, {"within_tolerance", within}, {"inputs_differ", inputs},
          {"extra_expected", extra_expected}, {"extra_actual", extra_actual}};
}

// The lambdas run only inside the test, so setting up this table calculates nothing.
const Case kCases[] = {
    {"Identical", [](std::string&, std::string&, Json& want) { want = counts(kRecords, 0, 0, 0); }, "", 0, ""},
    {"OneAmountOffByACent",
     [](std::string& e, std::string& a, Json& want) {
       // Index 3 is record 4 in the report, which counts from 1, while its offset counts bytes
       // from 0: 3 x 500 = 1500.
       add(at(a, 3, calc::total_amount), calc::total_amount, 1);
       want = counts(kRecords - 1, 1, 0, 0);
       want["headline"] = "only `total_amount` differs";
       want["warnings"] = Json::array();
       want["fields"] = {{"total_amount", 1}, {"return_code", 0}, {"excess_amount", 0}};
       // Differences are actual minus expected, so a cent added to actual is +0.01.
       want["amounts"]["total_amount"] = {
           {"differing", 1}, {"sum", "0.01"}, {"largest", "0.01"}, {"largest_record", 4}, {"not_numeric", 0}};
       // An array is compared whole, so this entry must list everything an example holds, and
       // total_amount must be its only field.
       want["examples"] = Json::array({{{"record", 4},
                                         {"offset", 3 * kRecord},
                                         {"fields",
                                          {{"total_amount",
                                            {{"expected", decimal(at(e, 3, calc::total_amount), calc::total_amount)},
                                             {"actual", decimal(at(a, 3, calc::total_amount), calc::total_amount)}}}}}}});
     },
     "", 1, ""},
    {"OneAmountOffByACentWithinTolerance",
     [](std::string&, std::string& a, Json& want) {
       // The difference equals the tolerance, which pins the limit as inclusive: 0.01 against 0.01
       // is within.
       add(at(a, 3, calc::total_amount), calc::total_amount, 1);
       want = counts(kRecords - 1, 0, 1, 0);
       // A difference within its tolerance counts neither for its field nor as an example.
       want["fields"] = {{"total_amount", 0}};
       want["examples"] = Json::array();
     },
     "--tolerance total_amount=0.01", 0, ""},
    {"TwoCentsBeyondATolerance",
     [](std::string&, std::string& a, Json& want) {
       // One cent is within the tolerance and two are not, so one record lands on each side. The
       // option writes the tolerance as 0.010, which must mean the same as 0.01.
       add(at(a, 3, calc::total_amount), calc::total_amount, 1);
       add(at(a, 8, calc::total_amount), calc::total_amount, -2);
       want = counts(kRecords - 2, 1, 1, 0);
       // The sum is -0.02 and not -0.01: the cent that was tolerated in record 4 is left out of
       // the amounts.
       want["amounts"]["total_amount"] = {{"differing", 1}, {"sum", "-0.02"}, {"largest", "-0.02"}, {"largest_record", 9}};
     },
     "--tolerance total_amount=0.010", 1, ""},
    {"DifferingRecordsUnderTheThreshold",
     [](std::string&, std::string& a, Json& want) {
       // The record is still reported as differing; --max-differing 1 changes only the exit
       // status, to 0.
       add(at(a, 3, calc::total_amount), calc::total_amount, 1);
       want = counts(kRecords - 1, 1, 0, 0);
     },
     "--max-differing 1", 0, ""},
    {"LargestDifferenceKeepsItsSign",
     [](std::string& e, std::string& a, Json& want) {
       // Both sides are overwritten so that the difference is the widest nine digits allow: 0 -
       // 9999999.99.
       std::memcpy(at(e, 4, calc::total_amount), "999999999", 9);
       std::memcpy(at(a, 4, calc::total_amount), "000000000", 9);  // -9999999.99
       add(at(a, 6, calc::total_amount), calc::total_amount, 4456);  // +44.56
       want = counts(kRecords - 2, 2, 0, 0);
       // The largest is chosen by size without regard to sign, then shown with its sign. By plain
       // value, +44.56 in record 7 would win.
       want["amounts"]["total_amount"] = {{"largest", "-9999999.99"}, {"largest_record", 5}};
     },
     "", 1, ""},
    {"ReturnCodeChanged",
     [](std::string& e, std::string& a, Json& want) {
       char* rc = at(a, 5, calc::return_code);
       // `before` is a copy taken ahead of the overwrite. The choice between "90" and "91" makes
       // sure the code really changes, whatever the generated record holds.
       const std::string before = text(rc, calc::return_code), after = before == "91" ? "90" : "91";
       std::memcpy(rc, after.data(), 2);
       want = counts(kRecords - 1, 1, 0, 0);
       want["fields"] = {{"return_code", 1}, {"total_amount", 0}};
       // The changed pair is counted, and the unchanged pairs of every other record.
       std::map<std::pair<std::string, std::string>, int> pairs;
       // Builds the same table as the report: one row for each distinct pair of codes, equal ones
       // included.
       for (std::size_t k = 0; k < kRecords; ++k)
         ++pairs[{text(at(e, k, calc::return_code), calc::return_code), text(at(a, k, calc::return_code), calc::return_code)}];
       // Neither this key nor changed_pair is in the report. The test compares them with
       // return_codes, whose row order is thus left open.
       want["return_code_pairs"] = pairs.size();
       want["changed_pair"] = {{"expected", before}, {"actual", after}, {"count", 1}};
     },
     "", 1, ""},
    {"ManyFieldsInOneRecord",
     [](std::string&, std::string& a, Json& want) {
       add(at(a, 2, calc::total_amount), calc::total_amount, 100);                // 1.00
       // Entry 1 of the line table in the same record; 50000 units of the last digit are 500.00.
       add(line_at(a, 2, 1, line::line_amount), line::line_amount, 50000);        // 500.00
       // Letters have no value to subtract, so this field counts as differing and as not numeric
       // but adds nothing to the sum, which stays "0.00".
       std::memcpy(at(a, 2, calc::excess_amount), "ABCDEFGHI", 9);                // not numeric
       std::memcpy(at(a, 2, calc::return_code), "XX", 2);
       want = counts(kRecords - 1, 1, 0, 0);
       want["fields"] = {{"total_amount", 1}, {"line_table[1].line_amount", 1}, {"excess_amount", 1}, {"return_code", 1},
                         {"line_table[2].line_amount", 0}};
       want["amounts"]["total_amount"] = {{"sum", "1.00"}, {"largest_record", 3}};
       want["amounts"]["line_table[1].line_amount"] = {{"sum", "500.00"}};
       want["amounts"]["excess_amount"] = {{"differing", 1}, {"not_numeric", 1}, {"sum", "0.00"}};
       // The four fields changed above, listed under one example because they are in one record.
       want["example_fields"] = 4;
     },
     "", 1, ""},
    {"InputsDiffer",
     [](std::string&, std::string& a, Json& want) {
       // Flips the lowest bit of the first byte, '3' to '2' for instance. type_code belongs to the
       // request, so this one byte takes the whole record out of the result comparison.
       at(a, 7, calc::type_code)[0] ^= 1;
       add(at(a, 7, calc::total_amount), calc::total_amount, 1);  // a result difference that must not count
       want = counts(kRecords - 1, 0, 0, 1);
       // With no result difference left to describe, the headline is null and not an empty text.
       want["headline"] = nullptr;
       want["warnings"] = {{{"kind", "inputs_differ"},
                            {"text", "INPUTS DIFFER in 1 record: their request bytes are not the same in both files, so "
                                     "the files are not results of the same requests; these are not calculation "
                                     "differences and are left out below"}}};
       want["fields"] = {{"total_amount", 0}};
       want["examples"] = Json::array();
     },
     "", 1, ""},
    {"ActualOneRecordLonger",
     [](std::string& e, std::string& a, Json& want) {
       // The first 40 pairs are identical, yet the exit status is 1: a surplus record alone makes
       // the files differ.
       a += e.substr(0, kRecord);
       want = counts(kRecords, 0, 0, 0, 0, 1);
       want["warnings"] = {{{"kind", "extra_actual"},
                            {"text", "EXTRA RECORDS: actual has 1 record more than expected; they are counted, not compared"}}};
     },
     "", 1, ""},
    {"ExpectedOneRecordLonger",
     [](std::string& e, std::string&, Json& want) {
       e += e.substr(0, kRecord);
       want = counts(kRecords, 0, 0, 0, 1, 0);
     },
     "", 1, ""},
    {"NewlineFramedAgainstFixed",
     [](std::string&, std::string& a, Json& want) {
       // Each file's framing is found separately, so the same records match although one file has
       // 501 bytes a record and the other 500.
       a = newline_framed(a);
       want = counts(kRecords, 0, 0, 0);
     },
     "", 0, ""},
    {"FixedAgainstNewlineFramedOneCentOff",
     [](std::string& e, std::string& a, Json& want) {
       // Done while the file is still fixed-framed, as at() requires.
       add(at(a, 9, calc::total_amount), calc::total_amount, 1);
       e = newline_framed(e);
       want = counts(kRecords - 1, 1, 0, 0);
       // Record 10 starts at 9 x 501 = 4509 in expected but at 4500 in actual, so the two framings
       // tell which file the offset refers to.
       want["example_offset"] = 9 * (kRecord + 1);  // offsets are EXPECTED's
     },
     "", 1, ""},
    {"EmptyPair",
     [](std::string& e, std::string& a, Json& want) {
       // Two empty files are a valid comparison of no records, with status 0, and not an error.
       e.clear();
       a.clear();
       want = counts(0, 0, 0, 0);
       want["return_codes"] = Json::array();
     },
     "", 0, ""},
    {"TruncatedFile", [](std::string&, std::string& a, Json&) { a.resize(a.size() - 100); }, "", 2,
     "actual.bin: not a file of whole records: no framing fits at offset 19500"},
    {"ForcedFramingThatDoesNotFit", [](std::string&, std::string&, Json&) {}, "--framing newline", 2,
     "expected.bin: record 40 at offset 19539 is short"},
    {"ToleranceOnARequestField", [](std::string&, std::string&, Json&) {}, "--tolerance type_code=1", 2,
     "type_code is a request field"},
    {"ToleranceOnTextField", [](std::string&, std::string&, Json&) {}, "--tolerance return_code=1", 2,
     "return_code is not a numeric field"},
    {"ToleranceOf38Digits", [](std::string&, std::string&, Json&) {},
     "--tolerance total_amount=12345678901234567890123456789012345678", 2,
     "--tolerance total_amount=12345678901234567890123456789012345678: the amount has 38 digits; a tolerance has at most 18"},
    {"ToleranceWithoutItsField", [](std::string&, std::string&, Json&) {}, "--tolerance =0.01", 2,
     "--tolerance =0.01: give FIELD=AMOUNT, for example total_amount=0.01; the field is missing"},
    {"DifferencesToStandardOutput", [](std::string&, std::string&, Json&) {}, "--differences -", 2,
     "--differences -: the report goes to standard output"},
    {"ExplainWithoutFactor", [](std::string&, std::string&, Json&) {}, "--explain", 2, "--explain requires --factor"},
    {"MissingFile", [](std::string&, std::string&, Json&) {}, "", 2, "nowhere.bin: cannot open", "expected.bin nowhere.bin"},
};

// GoogleTest finds this by argument type and uses it to name the parameter in messages; otherwise
// it would print the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CompareCase : public testing::TestWithParam<Case> {};

// The path for every case: copy the shared results, let the case edit them, run the command, then
// check the parts true of any report before the case's own expectations.
TEST_P(CompareCase, CountsAndExitStatus) {
  const Case& c = GetParam();
  const tt::ScratchDir dir("compare-" + c.name);
  std::string expected = results(), actual = results();
  Json want = Json::object();
  c.make(expected, actual, want);
  tt::write_file(dir / "expected.bin", expected);
  tt::write_file(dir / "actual.bin", actual);
  const tt::Run run = tt::run_cli(dir.path(), "compare --json " + c.files + " " + c.options);
  ASSERT_EQ(run.status, c.status) << run.out << run.err;
  // A run that fails must leave standard output empty, so a program reading the JSON never gets
  // half a report. `want` plays no part in these cases.
  if (c.status == 2) {
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    return;
  }
  const Json report = Json::parse(run.out);
  // Compared as a list, so the order of the keys is held as well as their names.
  const std::vector<std::string> keys{"headline", "warnings", "records",    "identical",     "differing", "inputs_differ",
                                      "within_tolerance", "extra_expected", "extra_actual", "fields",
                                      "return_codes", "amounts",      "examples"};
  std::vector<std::string> got_keys;
  for (const auto& [key, value] : report.items()) got_keys.push_back(key);
  EXPECT_EQ(got_keys, keys);
  // Every result field is listed, zeros included; amounts for those with decimals.
  EXPECT_EQ(report["fields"].size(), 24u);
  EXPECT_EQ(report["amounts"].size(), 15u);
  std::uint64_t paired = 0;
  for (const Json& p : report["return_codes"]) paired += p["count"].get<std::uint64_t>();
  // Each record whose inputs agree adds one to some pair of codes, so the counts must add up: 40
  // in most cases, 39 when one record's inputs differ.
  EXPECT_EQ(paired, report["records"].get<std::uint64_t>() - report["inputs_differ"].get<std::uint64_t>());

  // The helper keys are checked here and then erased, since expect_subset would look for them in
  // the report and fail.
  if (want.contains("return_code_pairs")) {
    EXPECT_EQ(report["return_codes"].size(), want["return_code_pairs"].get<std::size_t>());
    EXPECT_NE(std::find(report["return_codes"].begin(), report["return_codes"].end(), want["changed_pair"]),
              report["return_codes"].end())
        << report["return_codes"].dump();
    want.erase("return_code_pairs");
    want.erase("changed_pair");
  }
  if (want.contains("example_fields")) {
    EXPECT_EQ(report["examples"][0]["fields"].size(), want["example_fields"].get<std::size_t>());
    want.erase("example_fields");
  }
  if (want.contains("example_offset")) {
    // Checked apart because `want` would otherwise have to give the whole examples array.
    EXPECT_EQ(report["examples"][0]["offset"], want["example_offset"]);
    want.erase("example_offset");
  }
  expect_subset(report, want);
}

// The case's name becomes part of the test's name, so it must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Compare, CompareCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The text report, as a reviewer reads it.
TEST(Compare, TextReportWording) {
  const tt::ScratchDir dir("compare-text");
  std::string e = results(), a = results();
  // Records 4 and 9 differ by a cent each and record 8 has another request, which leaves 40 - 2 -
  // 1 = 37 identical.
  add(at(a, 3, calc::total_amount), calc::total_amount, 1);
  add(at(a, 8, calc::total_amount), calc::total_amount, 1);
  at(a, 7, calc::type_code)[0] ^= 1;
  // Makes actual 41 records long, so that all the warnings and the headline appear in one report.
  a += e.substr(0, kRecord);
  tt::write_file(dir / "expected.bin", e);
  tt::write_file(dir / "actual.bin", a);
  const tt::Run run = tt::run_cli(dir.path(), "compare --examples 1 expected.bin actual.bin");
  ASSERT_EQ(run.status, 1) << run.err;
  // The fixed text ends at the heading of the return codes, because the rows under it depend on
  // the generated records.
  EXPECT_TRUE(run.out.starts_with(
      "only `total_amount` differs\n"
      "INPUTS DIFFER in 1 record: their request bytes are not the same in both files, so the files are not results of "
      "the same requests; these are not calculation differences and are left out below\n"
      "EXTRA RECORDS: actual has 1 record more than expected; they are counted, not compared\n"
      "\n"
      "expected  expected.bin: 40 records, 500-byte records back to back\n"
      "actual    actual.bin: 41 records, 500-byte records back to back\n"
      "\n"
      "records compared              40\n"
      "identical                     37\n"
      "differing                      2\n"
      "within tolerance               0\n"
      "inputs differ                  1\n"
      "extra in expected              0\n"
      "extra in actual                1\n"
      "\n"
      "result fields that differ (records)\n"
      "  total_amount                             2\n"
      "\n"
      "return codes, expected -> actual (records)\n"))
      << run.out;
  // Later parts are searched for one by one. Records 4 and 9 tie at 0.01 for the largest
  // difference, and the first of them, 4, is the one named.
  for (const std::string& line : std::vector<std::string>{
           "amount differences, actual - expected\n"
           "  field                        differing      0.01  up to 1.00  over 1.00  not numeric             sum"
           "       largest  in record\n"
           "  total_amount                         2         2           0          0            0            0.02"
           "          0.01          4\n",
           "the first 1 of 2 differing records, field by field (* differs, ~ differs within its tolerance)\n"
           "\n"
           "record 4, offset 1500 in expected, 1500 in actual\n",
           "\n  * total_amount                    " + decimal(at(e, 3, calc::total_amount), calc::total_amount),
       })
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nnot in\n" << run.out;
}

// A text value is quoted so that its own quotes and backslashes cannot be
// mistaken, in the text report and on the page alike.
TEST(Compare, TextValuesAreQuotedUnmistakably) {
  const tt::ScratchDir dir("compare-quotes");
  std::string e = results(), a = results();
  // The two bytes are a quote and a backslash, the characters that quoting itself uses. Each must
  // come out with a backslash before it.
  std::memcpy(at(a, 11, calc::return_code), "\"\\", 2);
  tt::write_file(dir / "expected.bin", e);
  tt::write_file(dir / "actual.bin", a);
  const tt::Run run = tt::run_cli(dir.path(), "compare --examples 1 --html page.html expected.bin actual.bin");
  ASSERT_EQ(run.status, 1) << run.err;
  const std::string code = text(at(e, 11, calc::return_code), calc::return_code);
  // The plain code stands unquoted in the list of pairs but quoted in the example, while the
  // awkward one is quoted in both.
  for (const std::string& line : {"  " + code + " -> \"\\\"\\\\\"", "  * return_code                     \"" + code + "\""})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nnot in\n" << run.out;
  EXPECT_NE(run.out.find("\"" + code + "\"                    \"\\\"\\\\\"\n"), std::string::npos) << run.out;
  // On the page the quotes are also escaped for HTML, on top of the backslashes.
  EXPECT_NE(tt::read_file(dir / "page.html").find("<td class=\"v\">&quot;\\&quot;\\\\&quot;</td>"), std::string::npos);
}

// Requests calculated with two adjustment factors: the report says so, and
// each example's sheet shows how this library gets ACTUAL's values.
TEST(Compare, ExplainGivesTheSheetOfEachExample) {
  const tt::ScratchDir dir("compare-explain");
  const auto vectors = tt::conformance_vectors();
  std::string e, a;
  for (std::size_t k = 0; k < 200; ++k) {
    // Expected is calculated with factor 1.0000 and actual with 1.0370, written as the field's six
    // digits with four decimals.
    for (auto [file, factor] : {std::pair{&e, "010000"}, std::pair{&a, "010370"}}) {
      // A copy, so the second factor starts from the request as sent and not from the first
      // calculation's record.
      vornax21::Request r = vectors[k].sent;
      std::memcpy(r.adjustment.adjustment_factor, factor, 6);
      r.calculate();
      *file += tt::record_bytes(r.calc);
    }
  }
  tt::write_file(dir / "expected.bin", e);
  tt::write_file(dir / "actual.bin", a);
  // The factor given is the one actual was made with, so the sheet must arrive at actual's values.
  const tt::Run run = tt::run_cli(dir.path(), "compare --examples 2 --explain --factor 1.0370 expected.bin actual.bin");
  ASSERT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("by the ratio 1.0"), std::string::npos) << run.out.substr(0, 300);
  EXPECT_NE(run.out.find(": a different adjustment factor?\n"), std::string::npos) << run.out.substr(0, 300);
  EXPECT_NE(run.out.find("  this library's calculation sheet for this request (adjustment_factor 1.0370):\n  | \n"
                         "  | validate_and_dispatch\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("  the sheet's result is actual's\n"), std::string::npos);

  // With expected's factor the sheet cannot reproduce actual, and the report must say so instead
  // of showing a sheet that does not belong to the record.
  const tt::Run old_factor = tt::run_cli(dir.path(), "compare --examples 1 --explain --factor 1.0000 expected.bin actual.bin");
  EXPECT_NE(old_factor.out.find("the sheet's result differs from actual's in "), std::string::npos);
  EXPECT_NE(old_factor.out.find(": actual was not calculated by this library with this factor\n"), std::string::npos);

  const Json report = Json::parse(
      tt::run_cli(dir.path(), "compare --json --examples 2 --explain --factor 1.0370 expected.bin actual.bin").out);
  ASSERT_EQ(report["examples"].size(), 2u);
  for (const Json& example : report["examples"]) {
    EXPECT_EQ(example["sheet"]["format_version"], 2);
    // The sheet's result is the actual record's.
    const std::size_t offset = example["offset"];
    for (const auto& [path, values] : example["fields"].items()) {
      ASSERT_TRUE(values["actual"].is_string());
      // Searching with the quotes included keeps a short value from matching inside a longer one,
      // such as 1.00 inside 11.00.
      const std::string quoted = Json(values["actual"]).dump();
      EXPECT_NE(example["sheet"]["result"].dump().find(quoted), std::string::npos)
          << path << " at " << offset;
    }
  }
}

// --differences holds every differing record, --examples only the first;
// both reports are written although the files differ, and nothing else is
// left in the directory.
TEST(Compare, EveryDifferingRecordInTheDifferencesFile) {
  const tt::ScratchDir dir("compare-differences");
  std::string e = results(), a = results();
  // Five records, 7 cents each, make the sum 0.35. Index 39 is the last record, so the file is
  // followed to its end.
  for (std::size_t k : {1, 5, 6, 20, 39}) add(at(a, k, calc::total_amount), calc::total_amount, 7);
  tt::write_file(dir / "expected.bin", e);
  tt::write_file(dir / "actual.bin", a);
  const tt::Run run = tt::run_cli(
      dir.path(), "compare --json --examples 2 --differences out/differences.jsonl --html out/report.html expected.bin "
                  "actual.bin");
  // The command does not create missing directories. It fails with status 2 and names the path.
  ASSERT_EQ(run.status, 2) << "the output directory does not exist yet";
  EXPECT_NE(run.err.find("out/differences.jsonl"), std::string::npos) << run.err;
  std::filesystem::create_directory(dir / "out");
  const tt::Run ok = tt::run_cli(
      dir.path(), "compare --json --examples 2 --differences out/differences.jsonl --html out/report.html expected.bin "
                  "actual.bin");
  ASSERT_EQ(ok.status, 1) << ok.err;
  const Json report = Json::parse(ok.out);
  std::vector<Json> lines;
  std::istringstream in(tt::read_file(dir / "out/differences.jsonl"));
  for (std::string l; std::getline(in, l);) lines.push_back(Json::parse(l));
  ASSERT_EQ(lines.size(), 5u);
  // The file and the report describe a record in the same form, so the first lines equal the
  // examples one for one.
  EXPECT_EQ(lines[0], report["examples"][0]);
  EXPECT_EQ(lines[1], report["examples"][1]);
  // Record numbers count from 1 and offsets from 0: record 40 starts at 39 x 500 = 19500.
  EXPECT_EQ(lines[4]["record"], 40);
  EXPECT_EQ(lines[4]["offset"], 39 * kRecord);
  EXPECT_EQ(report["amounts"]["total_amount"]["sum"], "0.35");
  std::vector<std::string> files;
  for (const auto& f : std::filesystem::directory_iterator(dir / "out")) files.push_back(f.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted first. The exact list also
  // shows that no temporary file stays behind.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"differences.jsonl", "report.html"}));
}

// A fixed-framing file whose length also fits newline framing, and whose
// first 64 KiB have a newline at every newline boundary: it is judged by
// every boundary, not by its first chunk, and compared as fixed.
TEST(Compare, FramingJudgedOnEveryBoundaryNotTheFirstChunk) {
  const tt::ScratchDir dir("compare-framing");
  std::string fixed;
  const auto vectors = tt::conformance_vectors();
  // 501 records of 500 bytes are 250500 bytes, which is also 500 records of 501, so the length
  // alone cannot decide the framing.
  for (std::size_t k = 0; k < 501; ++k) fixed += tt::record_bytes(vectors[k].returned);
  // Byte 500 + 501 k of the file is byte k of record k + 1.
  for (std::size_t k = 0; k < 140; ++k) fixed[500 + 501 * k] = '\n';
  // The last planted newline is at 500 + 501 x 139 = 70139, past the 65536 bytes of the first 64
  // KiB. The files are identical, so only a wrong framing could spoil the run.
  tt::write_file(dir / "expected.bin", fixed);
  tt::write_file(dir / "actual.bin", fixed);
  // Tried with chunks of one record and with the default size, since the judgement must not depend
  // on how much is read at a time.
  for (const char* chunk : {"--chunk-records 1", ""}) {
    const tt::Run run = tt::run_cli(dir.path(), std::string("compare --json expected.bin actual.bin ") + chunk);
    ASSERT_EQ(run.status, 0) << chunk << run.err;
    // 501 records mean fixed framing was chosen; newline framing would give 500.
    EXPECT_EQ(Json::parse(run.out)["records"], 501) << chunk;
  }
}

// Standard input is read as a file when it is one; a pipe as it comes, its
// framing judged on its first chunk.
TEST(Compare, StreamAgainstFile) {
  const tt::ScratchDir dir("compare-stream");
  std::string e = results(), a = results();
  add(at(a, 30, calc::total_amount), calc::total_amount, 1);
  tt::write_file(dir / "expected.bin", newline_framed(e));
  tt::write_file(dir / "actual.bin", a);
  // The "-" stands for expected, which comes in on standard input from expected.bin.
  const tt::Run run = tt::run_cli(dir.path(), "compare --json - actual.bin", "expected.bin");
  ASSERT_EQ(run.status, 1) << run.err;
  const Json report = Json::parse(run.out);
  EXPECT_EQ(report["identical"], kRecords - 1);
  // Offsets follow the stream's own framing: record 31 starts at 30 x 501 = 15030.
  EXPECT_EQ(report["examples"][0]["offset"], 30 * (kRecord + 1));
  // A pipe longer than its first chunk that ends inside a record.
  std::string many;
  // 5 x 40 = 200 whole records, so the 100 bytes added below begin record 201 at 200 x 501 =
  // 100200.
  for (int copy = 0; copy < 5; ++copy) many += e;
  tt::write_file(dir / "many.bin", many);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // Needs its own thread: opening a named pipe for writing normally waits until a reader opens it,
  // and the reader is the command started next.
  std::thread writer([&] { tt::write_file(dir / "pipe", newline_framed(many) + many.substr(0, 100)); });
  const tt::Run short_stream = tt::run_cli(dir.path(), "compare pipe many.bin");
  // Must come before `writer` goes out of scope, because destroying a thread that is still
  // joinable ends the program.
  writer.join();
  EXPECT_EQ(short_stream.status, 2);
  EXPECT_NE(short_stream.err.find("pipe: record 201 at offset 100200 is short: 100 of 501 bytes"), std::string::npos)
      << short_stream.err;
}

}  // namespace
