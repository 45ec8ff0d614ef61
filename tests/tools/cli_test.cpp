// The vornax21 command line, run as a user runs it: calc, explain, batch,
// encode and decode against the library called in this process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <set>
#include <thread>

#include "trace/amounts.hpp"
#include "codec/json_codec.hpp"
#include "tool_support.hpp"

namespace {

using vornax21::Request;
using vornax21::json_codec::Json;
namespace fs = std::filesystem;
namespace tt = vornax21::tool_testing;
using tt::read_file;
using tt::run_cli;
using tt::write_file;

// Step between records in the fixed files: 500 bytes, as the messages for short.bin below spell
// out. With newline framing the step in the file is one more, 501.
constexpr std::size_t kRecord = sizeof(VORNAX21_CalcRecord);

std::vector<fs::path> example_requests() { return tt::example_requests(VORNAX21_EXAMPLES); }
using tt::result_path;

Request parse_file(const fs::path& path) {
  Request r;
  // A parse error is recorded as a test failure and the caller goes on with whatever r holds.
  // GoogleTest's ASSERT macros cannot stop here, since they need a function that returns void.
  const auto outcome = vornax21::json_codec::parse_request(read_file(path), r);
  EXPECT_TRUE(outcome.ok) << path << ": " << outcome.error;
  return r;
}

// What the library returns for a request, as the tools print it.
Json library_result(Request r) {
  // The request came by value, so the calculation writes into this copy and the caller's request
  // stays as it was sent.
  r.calculate();
  return vornax21::json_codec::result_to_json(r.calc, r.version);
}

// Every example: its stored result, calc, calc --json, explain --json and a
// JSON Lines batch all equal the library's result.
TEST(Cli, ExamplesAgreeWithTheLibrary) {
  // Relative names in the arguments of run_cli, such as requests.jsonl below, are files in this
  // directory, so each test works on files of its own.
  const tt::ScratchDir dir("examples");
  const auto requests = example_requests();
  // Without a lower bound, an empty or wrong examples folder would let the loop pass without
  // testing anything.
  ASSERT_GE(requests.size(), 26u);
  std::string lines, want_lines;
  std::set<std::string> codes;
  for (const fs::path& request : requests) {
    // The one reference for this example: the library called in this process. The command line's
    // outputs and the stored result file are all held against it.
    const Json want = library_result(parse_file(request));
    // A set keeps each code once. The two examples refused with "90" share one entry, for
    // instance, so there are fewer codes than files.
    codes.insert(want["return_code"].get<std::string>());
    // The arguments pass through a shell; the single quotes keep a path with spaces one argument.
    const tt::Run calc = run_cli(dir.path(), "calc --json '" + request.string() + "'");
    ASSERT_EQ(calc.status, 0) << request << calc.err;
    EXPECT_EQ(Json::parse(calc.out), want) << request;
    EXPECT_EQ(Json::parse(read_file(result_path(request))), want) << result_path(request);

    const tt::Run table = run_cli(dir.path(), "calc '" + request.string() + "'");
    EXPECT_NE(table.out.find(want["total_amount"].get<std::string>()), std::string::npos) << table.out;
    // The label is padded to 18 columns and the code takes two, so the first 20 characters of the
    // table are exactly the label and the code.
    EXPECT_EQ(table.out.substr(0, 20), "return_code       " + want["return_code"].get<std::string>()) << table.out;

    const tt::Run sheet = run_cli(dir.path(), "explain --json '" + request.string() + "'");
    ASSERT_EQ(sheet.status, 0) << sheet.err;
    EXPECT_EQ(Json::parse(sheet.out)["result"], want) << request;
    const tt::Run text = run_cli(dir.path(), "explain '" + request.string() + "'");
    // The text sheet repeats calc's whole table at its end, so a change to the layout of one must
    // be made in the other too.
    EXPECT_TRUE(text.out.ends_with(table.out)) << "explain must end with calc's figures: " << request;

    // Example files may spread over several lines, while JSON Lines needs one request on each.
    // Parsing and dumping again without an indent puts it on one line.
    Json compact = Json::parse(read_file(request));
    lines += compact.dump() + "\n";
    // Collected in the order of the requests, so the comparison of the whole results file below
    // also proves that batch keeps the input order.
    want_lines += want.dump() + "\n";
  }
  // Every return code the library writes has an example.
  EXPECT_EQ(codes.size(), 24u);

  write_file(dir / "requests.jsonl", lines);
  const tt::Run batch = run_cli(dir.path(), "batch --jsonl requests.jsonl results.jsonl -q");
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(read_file(dir / "results.jsonl"), want_lines);
}

TEST(Cli, ExplainShowsEveryComputedValueWithItsFormulaAndRounding) {
  const tt::ScratchDir dir("explain");
  const tt::Run sheet = run_cli(dir.path(), std::string("explain ") + VORNAX21_EXAMPLES "/typical.json");
  ASSERT_EQ(sheet.status, 0) << sheet.err;
  // Each entry is looked for as a whole, line breaks included, so the three lines of weighted_base
  // must follow one another. The figures can be checked by hand: 5 x 1.2500 x 2312.94 = 14455.875,
  // divided by 60 is 240.93125, and the third decimal 1 rounds down to 240.93. The entries
  // themselves may stand in any order in the sheet.
  for (const char* line : {
           "  weighted_base = entry_count_work x entry_weight[2] x base_amount / COUNT_DIVISOR\n"
           "                = 5 x 1.2500 x 2312.94 / 60 = 240.93125\n"
           "                -> 240.93  (rounded half away from zero to 2 decimals; work field, 7 integer digits, 2 "
           "decimals, signed)\n",
           "  check   excess_difference 957.56 > 0.00: yes\n",
           "  check   line_count[6] \"000\" numeric: yes\n",
           "  check   line_count_total 12 < LOW_COUNT_LIMIT 5: no\n",
           "  return_code <- \"08\" (code-table entry route, variant C: excess granted)\n",
           "Path:       code-table path, entry route, variant C\n",
       })
    EXPECT_NE(sheet.out.find(line), std::string::npos) << line << "\nin\n" << sheet.out;

  // A refused request still gets a full JSON sheet. Its deciding event is the refusal itself, and
  // the code there must be the one in the result.
  const Json trace = Json::parse(run_cli(dir.path(), std::string("explain --json ") + VORNAX21_EXAMPLES "/refused-out-of-range.json").out);
  EXPECT_EQ(trace["decided_by"]["event"], "refused");
  EXPECT_EQ(trace["decided_by"]["code"], "91");
  EXPECT_EQ(trace["result"]["return_code"], "91");

  // Bytes moved without arithmetic may be any bytes; the trace gives them as hex.
  write_file(dir / "binary.json", R"({"type_code": "329", "option_flag": "N", "line_table": [{"line_code": "L1", "line_count": 9}],
    "code_table": [{"entry_code": "A", "group_code": {"hex": "31303030ff"}}, {"entry_code": "B"}],
    "adjustment_factor": "1.0000"})");
  // The byte ff cannot occur in UTF-8, so a JSON string could not hold this group_code as it
  // stands. The sheet has to give it back in the same hex form as the request did.
  const tt::Run binary = run_cli(dir.path(), "explain --json binary.json");
  ASSERT_EQ(binary.status, 0) << binary.err;
  EXPECT_NE(binary.out.find(R"("hex": "31303030ff")"), std::string::npos) << binary.out;
  EXPECT_NE(run_cli(dir.path(), "explain binary.json").out.find("group_code_copy <- hex 31303030ff (group_code[1])"),
            std::string::npos);
}

// Every example's sheet says which check set its return code, in text and in
// JSON: the code's own test, not the last test made before it.
TEST(Cli, ExplainNamesTheCheckThatSetEachReturnCode) {
  const tt::ScratchDir dir("decided");
  // Keyed by the example's file name without its extension; the value is the exact text after
  // "Decided by: ". The same check can decide two ways: low-count-flat and low-count-no-flat both
  // rest on flat_amount > 0.00, one with yes and one with no. A new example needs a row here.
  const std::map<std::string, std::string> decided{
      {"limit-cancels-excess", "limit_margin -266.05 < 0.00: yes"},
      {"limit-keeps-excess", "excess_difference 957.56 > 0.00: yes"},
      {"low-count-flat", "flat_amount 94.72 > 0.00: yes"},
      {"low-count-no-flat", "flat_amount 0.00 > 0.00: no"},
      {"refused-negative-amount", "refusal \"90\" on line_unit_amount[2] (is negative: negative amounts are not accepted)"},
      {"refused-not-numeric", "refusal \"90\" on line_unit_amount[2] (holds a byte other than a digit)"},
      {"refused-out-of-range", "refusal \"91\" on weighted_base (needs more integer digits than the field has)"},
      {"reject-code-table-no-line", "line_code[1] \"    \" blank: yes"},
      {"reject-entry-counts-above-60", "entry_count_total 63 > ENTRY_COUNT_LIMIT 60: yes"},
      {"reject-option-count", "option_count \"000\" = \"000\": yes"},
      {"reject-option-flag", "option_flag \"X\" in (\"Y\", \"N\"): no"},
      {"reject-split-rate-no-entry", "entry_code[1] \"     \" blank: yes"},
      {"reject-start-after-end", "start_date \"20240201\" > end_date \"20240131\": yes"},
      {"reject-unknown-type-code", "type_code \"999\" in code-table codes: no"},
      {"split-rate-bad-rate-indicator", "rate_indicator \"7\" in (\"0\", \"1\", \"2\", \"3\"): no"},
      {"split-rate-dates-differ", "start_date \"20240101\" = end_date \"20240131\": no"},
      {"split-rate-dates-equal", "start_date \"20240101\" = end_date \"20240101\": yes"},
      {"split-rate-not-computed", "rate_indicator \"1\" in (\"1\", \"3\"): yes"},
      {"typical", "excess_difference 957.56 > 0.00: yes"},
      {"variant-a-excess", "excess_difference 1323.00 > 0.00: yes"},
      {"variant-a-no-excess", "excess_difference -3557.00 > 0.00: no"},
      {"variant-b-excess", "excess_difference 1262.44 > 0.00: yes"},
      {"variant-b-no-excess", "excess_difference -1617.56 > 0.00: no"},
      {"variant-c-no-excess", "excess_difference -1922.44 > 0.00: no"},
      {"variant-d-excess", "excess_difference 957.55 > 0.00: yes"},
      {"variant-d-no-excess", "excess_difference -1922.45 > 0.00: no"},
  };
  std::set<std::string> named;
  for (const fs::path& request : example_requests()) {
    const std::string name = request.stem().string();
    // Stops with the name of an example that has no row, before decided.at(name) below would
    // throw.
    ASSERT_TRUE(decided.contains(name)) << name << " has no row";
    named.insert(name);
    const tt::Run text = run_cli(dir.path(), "explain '" + request.string() + "'");
    // The line breaks on both sides make the whole line match, so extra text after the check fails
    // the test.
    EXPECT_NE(text.out.find("\nDecided by: " + decided.at(name) + "\n"), std::string::npos) << name << "\n" << text.out;
    const Json sheet = Json::parse(run_cli(dir.path(), "explain --json '" + request.string() + "'").out);
    // A reference into sheet, not a copy, so sheet must live as long as by is used.
    const Json& by = sheet["decided_by"];
    // Refusals are compared in the text only: their rows give a code, a field and a reason, with
    // no yes or no to rebuild from condition and holds.
    if (by["event"] == "refused") continue;
    // The JSON names the same check, and the return code event points at it in the trace.
    EXPECT_EQ(by["condition"].get<std::string>() + (by["holds"].get<bool>() ? ": yes" : ": no"), decided.at(name)) << name;
    for (const Json& e : sheet["trace"]) {
      if (e["event"] != "return_code") continue;
      // In a return_code event decided_by is a position in the trace array, counted from 0, while
      // at the top of the sheet it is the event itself. Following the position must lead to an
      // equal event.
      EXPECT_EQ(sheet["trace"][e["decided_by"].get<std::size_t>()], by) << name;
    }
  }
  // The other direction of the check in the loop: a row whose example was removed or renamed makes
  // the counts differ.
  EXPECT_EQ(named.size(), decided.size());
}

// The conformance vectors through batch: as JSON Lines (each with its own
// adjustment block), and as records in both framings and from a stream for
// the cases that share the most common factor, byte for byte.
TEST(Cli, BatchOverTheConformanceVectorsGivesTheExpectedBytes) {
  const tt::ScratchDir dir("conformance");
  const auto vectors = tt::conformance_vectors();
  ASSERT_EQ(vectors.size(), 10000u);
  std::string lines, want_lines, records, want_records;
  // Six digits with four implied decimals, so 010000 is the 1.0000 given as --factor below. Record
  // files carry no adjustment block and a run takes one factor for all its records, so only the
  // cases sent with this factor can go into them.
  const std::string factor = "010000";
  for (const tt::Vector& v : vectors) {
    // Here each line carries its own adjustment block, so all the cases fit in one run whatever
    // their factor.
    lines += vornax21::json_codec::record_to_json(v.sent.calc, &v.sent.adjustment).dump() + "\n";
    want_lines += vornax21::json_codec::result_to_json(v.returned, v.returned_version).dump() + "\n";
    if (std::memcmp(v.sent.adjustment.adjustment_factor, factor.data(), factor.size()) == 0) {
      records += tt::record_bytes(v.sent.calc);
      want_records += tt::record_bytes(v.returned);
    }
  }
  // Guards against a filter that matches almost nothing. With more than 500 records, the run in
  // chunks of 7 below has at least 72 chunks to pass between its threads.
  ASSERT_GT(want_records.size(), 500 * kRecord);
  write_file(dir / "cases.jsonl", lines);
  tt::Run run = run_cli(dir.path(), "batch --jsonl cases.jsonl results.jsonl -q");
  ASSERT_EQ(run.status, 0) << run.err;
  // The strings are compared inside EXPECT_TRUE because EXPECT_EQ would print both of them,
  // thousands of lines, on a mismatch.
  EXPECT_TRUE(read_file(dir / "results.jsonl") == want_lines);

  std::string newline_records, want_newline;
  // Both strings grew by one record at a time, so the same offset k finds a request and its
  // expected result.
  for (std::size_t k = 0; k < records.size(); k += kRecord) {
    newline_records += records.substr(k, kRecord) + "\n";
    want_newline += want_records.substr(k, kRecord) + "\n";
  }
  write_file(dir / "fixed.bin", records);
  write_file(dir / "newline.bin", newline_records);
  // No --framing is given here or for newline.bin, so the tool has to find the framing from the
  // data. The output must come back in the framing of the input.
  run = run_cli(dir.path(), "batch fixed.bin fixed.out --factor 1.0000 --summary summary.json");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(read_file(dir / "fixed.out") == want_records);
  // Chunks of 7 records over 3 threads: the ring of buffers wraps many times.
  run = run_cli(dir.path(), "batch newline.bin newline.out --factor 1.0000 -j 3 --chunk-records 7 -q");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(read_file(dir / "newline.out") == want_newline);
  // The two dashes stand for standard input and standard output, and the last argument names the
  // file fed to standard input. A factor of 1 must give the same bytes as 1.0000.
  run = run_cli(dir.path(), "batch - - --factor 1 -q", "newline.bin");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out == want_newline);

  // The summary: records per return code and the exact sum of total_amount.
  std::map<std::string, std::pair<std::uint64_t, std::int64_t>> want;
  for (std::size_t k = 0; k < want_records.size(); k += kRecord) {
    const VORNAX21_CalcRecord& r = *reinterpret_cast<const VORNAX21_CalcRecord*>(want_records.data() + k);
    // The map creates a pair of zeros the first time a code is seen, and the references then
    // update that entry in place.
    auto& [count, cents] = want[std::string(r.return_code, 2)];
    ++count;
    // The amount is digits with two implied decimals, so it is summed as whole cents: 000012345
    // adds 12345, which is 123.45. Integer sums stay exact where floating point would drift.
    cents += std::stoll(std::string(r.total_amount, sizeof r.total_amount));
  }
  const Json summary = Json::parse(read_file(dir / "summary.json"));
  EXPECT_EQ(summary["records"], want_records.size() / kRecord);
  // Equal sizes come first: the loop below looks only at the codes in the summary and would not
  // notice one that is absent from it.
  ASSERT_EQ(summary["return_codes"].size(), want.size());
  for (const Json& c : summary["return_codes"]) {
    const auto& [count, cents] = want[c["return_code"].get<std::string>()];
    EXPECT_EQ(c["records"], count) << c;
    // The 2 is the number of decimals, which turns the sum of cents back into an amount.
    EXPECT_EQ(c["total_amount"], vornax21::decimal::to_string({cents, 2})) << c;
  }
  // The elapsed time in microseconds; a rate only for a run of a hundredth
  // of a second or more, for which it means something.
  const std::string elapsed = summary["elapsed_seconds"];
  // Six decimals and the point take the last seven characters. In "0.012345", eight characters
  // long, the point is at position 1.
  ASSERT_EQ(elapsed.find('.'), elapsed.size() - 7) << elapsed;
  // Joining the digits on both sides of the point gives whole microseconds: "0.012345" becomes
  // "0012345", read as 12345. That is above the limit of 10000, so such a run must report a rate.
  const long long us = std::stoll(elapsed.substr(0, elapsed.size() - 7) + elapsed.substr(elapsed.size() - 6));
  EXPECT_EQ(summary["records_per_second"].is_null(), us < 10000) << elapsed;
  // The same on stderr, and no progress bar when stderr is not a terminal.
  run = run_cli(dir.path(), "batch fixed.bin fixed.out --factor 1");
  EXPECT_NE(run.err.find("records: " + std::to_string(want_records.size() / kRecord) + "\n"), std::string::npos);
  // A progress bar redraws its line with a carriage return, so one such byte in the captured
  // stderr would show that a bar was drawn.
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
  run = run_cli(dir.path(), "batch fixed.bin - --factor 1 --chunk-records 1 -j 1 --summary summary.json", "");
  const Json one = Json::parse(read_file(dir / "summary.json"));
  // Whether this run lasts long enough for a rate depends on the machine. The wording expected on
  // stderr therefore follows the JSON summary of the same run.
  EXPECT_NE(run.err.find(one["records_per_second"].is_null() ? " s, too short for a rate\n"
                                                             : " s, " + one["records_per_second"].dump() + " records/s\n"),
            std::string::npos) << run.err;
}

// calc and explain on a spread of the conformance vectors, raw bytes and
// refusals included: the results the library must return.
TEST(Cli, CalcAndExplainAgreeWithTheConformanceVectors) {
  const tt::ScratchDir dir("sample");
  const auto vectors = tt::conformance_vectors();
  ASSERT_EQ(vectors.size(), 10000u);
  // Steps of 97 take 104 of the 10000 cases, from 0 to 9991. As 97 shares no factor with 10000,
  // the picks do not keep falling on the same last digits.
  for (std::size_t k = 0; k < vectors.size(); k += 97) {
    const tt::Vector& v = vectors[k];
    // Overwritten in each pass; the adjustment block goes along, since neither command below is
    // given a --factor.
    write_file(dir / "request.json", vornax21::json_codec::record_to_json(v.sent.calc, &v.sent.adjustment).dump());
    const Json want = vornax21::json_codec::result_to_json(v.returned, v.returned_version);
    const tt::Run calc = run_cli(dir.path(), "calc --json request.json");
    ASSERT_EQ(calc.status, 0) << calc.err;
    EXPECT_EQ(Json::parse(calc.out), want) << "case " << k;
    const tt::Run sheet = run_cli(dir.path(), "explain --json request.json");
    ASSERT_EQ(sheet.status, 0) << sheet.err;
    EXPECT_EQ(Json::parse(sheet.out)["result"], want) << "case " << k;
  }
}

// A large generated file on every core equals VORNAX21 called record by record.
TEST(Cli, BatchOfALargeFileEqualsTheLibraryRecordByRecord) {
  const tt::ScratchDir dir("large");
  const auto vectors = tt::conformance_vectors();
  constexpr std::size_t kCount = 200000;
  // 200000 records of 500 bytes make 100 million bytes in memory, and the output read back takes
  // as much again.
  std::string records(kCount * kRecord, ' ');
  std::uint64_t seed = 12345;
  // A linear congruential generator that relies on unsigned arithmetic wrapping modulo 2 to the
  // 64th. With its fixed start the same file is built on every run, so a record number in a
  // failure can be found again.
  const auto next = [&seed] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL; };
  VORNAX21_AdjustmentBlock adjustment;
  std::memset(&adjustment, ' ', sizeof adjustment);
  // The same value as --factor 1.025 in the run below: 010250 with four implied decimals. The two
  // must change together, or the tool and the library would calculate with different factors.
  std::memcpy(adjustment.adjustment_factor, "010250", 6);
  for (std::size_t k = 0; k < kCount; ++k) {
    // A conformance request with some digits of its counts and amounts varied.
    VORNAX21_CalcRecord r = vectors[next() % vectors.size()].sent.calc;
    char* bytes = reinterpret_cast<char*>(&r);
    for (int i = 1; i <= 6; ++i) {
      // entry_offset counts entries from 1. A line_count has three digits, so offset 2 within it
      // is the last one and the count changes by at most 9.
      bytes[vornax21::layout::calc_record::line_table.entry_offset(i) + vornax21::layout::line_entry::line_count.offset + 2] =
          static_cast<char>('0' + next() % 10);
      // The second byte of the weight is varied; the other bytes stay as the chosen vector has
      // them.
      bytes[vornax21::layout::calc_record::code_table.entry_offset(i) + vornax21::layout::code_entry::entry_weight.offset + 1] =
          static_cast<char>('0' + next() % 10);
    }
    std::memcpy(records.data() + k * kRecord, &r, kRecord);
  }
  write_file(dir / "large.bin", records);
  const tt::Run run = run_cli(dir.path(), "batch large.bin large.out --factor 1.025 --chunk-records 1000 -q");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string out = read_file(dir / "large.out");
  // Must stop the test on a difference, because the loop below reads out at the offsets of records
  // and would run past the end of a shorter output.
  ASSERT_EQ(out.size(), records.size());
  VORNAX21_VersionBlock version;
  std::size_t mismatches = 0;
  for (std::size_t k = 0; k < kCount; ++k) {
    VORNAX21_CalcRecord r;
    // The call writes its results into the record, so it works on a copy and the input stays
    // intact.
    std::memcpy(&r, records.data() + k * kRecord, kRecord);
    // One adjustment block serves all the calls, since a call leaves it as it was sent.
    VORNAX21(&r, &version, &adjustment);
    // The counter goes up only for a record that differs, and only the first five are reported,
    // numbered from 1. The rest still count in the total checked at the end.
    if (std::memcmp(&r, out.data() + k * kRecord, kRecord) != 0 && ++mismatches <= 5) ADD_FAILURE() << "record " << k + 1;
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(Cli, EncodeAndDecodeAreTheCodec) {
  const tt::ScratchDir dir("codec");
  const fs::path typical = fs::path(VORNAX21_EXAMPLES) / "typical.json";
  tt::Run run = run_cli(dir.path(), "encode '" + typical.string() + "' -o typical.bin");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir / "typical.bin"), tt::record_bytes(parse_file(typical).calc));
  run = run_cli(dir.path(), "decode typical.bin");
  // A record file has no adjustment block, so decode without --factor is compared with JSON made
  // without one. That JSON alone would not say which factor to calculate with.
  EXPECT_EQ(Json::parse(run.out), vornax21::json_codec::record_to_json(parse_file(typical).calc, nullptr));
  // With the factor, the decoded request calculates as the original does.
  write_file(dir / "decoded.json", run_cli(dir.path(), "decode typical.bin --factor 1.0000").out);
  EXPECT_EQ(Json::parse(run_cli(dir.path(), "calc --json decoded.json").out), library_result(parse_file(typical)));

  // Records with binary bytes, back and forth through JSON Lines.
  std::string records;
  const auto vectors = tt::conformance_vectors();
  // Every tenth vector, 1000 records in all.
  for (std::size_t k = 0; k < vectors.size(); k += 10) records += tt::record_bytes(vectors[k].sent.calc);
  write_file(dir / "some.bin", records);
  run = run_cli(dir.path(), "decode some.bin");
  ASSERT_EQ(run.status, 0) << run.err;
  write_file(dir / "some.jsonl", run.out);
  // Equal bytes at the end mean that the JSON form loses nothing, not even from fields whose bytes
  // are not text.
  run = run_cli(dir.path(), "encode --jsonl some.jsonl -o again.bin");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(read_file(dir / "again.bin") == records);
}

// Every refused run: exit status 1 for an input read and refused, 2 for a
// run that could not go as asked; a message naming the file, record or
// field; and no output file (nor a temporary one) left behind.
TEST(Cli, RefusedRunsLeaveNoOutput) {
  const tt::ScratchDir dir("refused");
  const std::string record = tt::record_bytes(parse_file(fs::path(VORNAX21_EXAMPLES) / "typical.json").calc);
  // Three whole records and 10 bytes more, so the fourth begins at offset 1500 and is short.
  write_file(dir / "short.bin", record + record + record + record.substr(0, 10));
  // With a line break after it each record takes 501 bytes, so the third begins at offset 1002; an
  // X stands where its line break belongs.
  write_file(dir / "no-newline.bin", record + "\n" + record + "\n" + record + "X");
  write_file(dir / "good.bin", record + record);
  write_file(dir / "bad.jsonl", "{}\n{}\n{\"line_table\": [{\"line_count\": -4}]}\n");
  write_file(dir / "bad.json", "{\"limit_amount\": \"12.3456\"}");
  // Another name for good.bin: comparing paths as text would not show that output and input are
  // the same file.
  fs::create_symlink(dir / "good.bin", dir / "link.bin");
  // Taken after the last input is written and before the first run, so any file that appears later
  // makes the lists differ.
  const std::vector<std::string> inputs = dir.files();

  struct Case {
    std::string args;
    std::string stdin_file;
    int status;
    // A part of what stderr must hold, not all of it.
    std::string message;
  } cases[] = {
      {"batch short.bin out.bin --factor 1", "", 1, "short.bin: not a file of whole records: no framing fits at offset 1500: record 4 at offset 1500 is short: 10 of 500 bytes"},
      {"batch - out.bin --factor 1", "short.bin", 1, "stdin: not a file of whole records: no framing fits at offset 1500"},
      {"batch no-newline.bin out.bin --factor 1 --framing newline", "", 1, "no-newline.bin: record 3 at offset 1002 is not followed by \"\\n\""},
      {"batch --jsonl bad.jsonl out.jsonl --factor 1", "", 1, "bad.jsonl: line 3: line_table[1].line_count: a sign"},
      {"calc bad.json -o out.txt", "", 1, "bad.json: limit_amount: more than 3 decimals"},
      {"explain - -o out.txt", "bad.json", 1, "stdin: limit_amount: more than 3 decimals"},
      {"encode bad.json -o out.bin", "", 1, "bad.json: limit_amount: more than 3 decimals"},
      {"encode --jsonl bad.jsonl -o out.bin", "", 1, "bad.jsonl: line 3: line_table[1].line_count: a sign"},
      {"decode short.bin -o out.jsonl", "", 1, "short.bin: not a file of whole records: no framing fits at offset 1500"},
      {"batch good.bin good.bin --factor 1", "", 2, "good.bin: the output is the input file"},
      {"batch good.bin link.bin --factor 1", "", 2, "link.bin: the output is the input file"},
      {"encode bad.json -o bad.json", "", 2, "bad.json: the output is the input file"},
      {"decode good.bin -o link.bin", "", 2, "link.bin: the output is the input file"},
      {"batch good.bin out.bin", "", 2, "--factor is needed for records"},
      {"batch good.bin out.bin --factor 1.23456", "", 2, "--factor: more than 4 decimals"},
      {"batch good.bin out.bin --factor 1 --summary good.bin", "", 2, "good.bin: the output is the input file"},
      {"batch good.bin - --factor 1 --summary -", "", 2, "-: the summary would go where the output goes"},
      {"batch good.bin out.bin --factor 1 --summary ./out.bin", "", 2, "./out.bin: the summary would go where the output goes"},
      {"batch good.bin out.bin --factor 1 --summary missing/s.json", "", 2, "missing/s.json: cannot create a file in missing"},
      {"batch good.bin missing/out.bin --factor 1", "", 2, "missing/out.bin: cannot create a file"},
      {"batch absent.bin out.bin --factor 1", "", 2, "absent.bin: cannot open"},
      {"calc absent.json", "", 2, "absent.json: cannot open"},
  };
  for (const Case& c : cases) {
    const tt::Run run = run_cli(dir.path(), c.args, c.stdin_file);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
    // Checked after each run, not once at the end, so a file left behind is reported with the
    // arguments that made it. Nothing here removes such a file, so the rows after it would fail as
    // well.
    EXPECT_EQ(dir.files(), inputs) << c.args;
  }
  // The list of files would not show a changed content. These two inputs were also named as
  // outputs above, good.bin directly, through the link and as the summary, so their bytes are
  // compared too.
  EXPECT_EQ(read_file(dir / "good.bin"), record + record);
  EXPECT_EQ(read_file(dir / "bad.json"), "{\"limit_amount\": \"12.3456\"}");
}

// A pipe or device given as the output is written in place, never replaced
// by a renamed file.
TEST(Cli, OutputToAPipeIsWrittenInPlace) {
  const tt::ScratchDir dir("pipe");
  const std::string record = tt::record_bytes(parse_file(fs::path(VORNAX21_EXAMPLES) / "typical.json").calc);
  write_file(dir / "in.bin", record + record);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::string got;
  // Opening a pipe blocks until its other end is opened as well, so the reader needs a thread of
  // its own while the tool runs.
  std::thread reader([&] { got = read_file(dir / "pipe"); });
  const tt::Run run = run_cli(dir.path(), "batch in.bin pipe --factor 1 -q");
  // The thread writes got, so it must have ended before got is read below.
  reader.join();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(got.size(), 2 * kRecord);
  // The same record went in twice, so the two halves of the output must be equal.
  EXPECT_EQ(got.substr(kRecord), got.substr(0, kRecord));
  // Renaming a finished file over the path would have left a regular file here.
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
}

// A return code that is not two digits (another routine's) is reported as
// the bytes it is, spelt alike in every report: as the JSON result gives it
// ("A", {"hex": "01ff"}), and in text and on the pages as the sheet shows
// it (hex 01ff, "\"\\"), never lumped together.
TEST(Cli, ReturnCodesAreReportedExactlyEverywhere) {
  const tt::ScratchDir dir("odd-codes");
  std::string lines;
  // Six requests, with 329 sent twice. The codes expected below are the first two bytes of each
  // type_code: 329 comes back as 32, and 01ff20 as 01ff.
  for (const char* type : {R"("329")", R"({"hex": "01ff20"})", R"("A  ")", R"("   ")", R"({"raw": "\"\\ "})", R"("329")"})
    lines += std::string(R"({"type_code": )") + type + "}\n";
  write_file(dir / "requests.jsonl", lines);
  ASSERT_EQ(run_cli(dir.path(), "encode --jsonl requests.jsonl -o requests.bin").status, 0);
  // --library has the records calculated by the library at the path ODD_CODES. The run into
  // ours.bin further down goes without it and gives the other side for compare.
  const tt::Run odd = run_cli(dir.path(), "batch requests.bin odd.bin --factor 1 -j 1 --summary summary.json --html odd.html "
                                          "--library '" ODD_CODES "'");
  ASSERT_EQ(odd.status, 0) << odd.err;
  ASSERT_EQ(run_cli(dir.path(), "batch requests.bin ours.bin --factor 1 -q").status, 0);

  // The two-digit codes first, then the others by their bytes.
  const Json codes = Json::parse(read_file(dir / "summary.json"))["return_codes"];
  // After 32 the order follows the first byte: 01, then the space, the quotation mark and the
  // letter A. Trailing spaces are dropped, so "A " is given as "A" and a blank code as an empty
  // string.
  const Json want_codes = Json::array({"32", Json{{"hex", "01ff"}}, "", "\"\\", "A"});
  // In text the blank code is shown as a pair of quotation marks, so that its row does not look as
  // if the code were left out.
  const char* const shown[] = {"32", "hex 01ff", R"("")", R"("\"\\")", "A"};
  // The same spellings escaped for an HTML attribute, where a bare quotation mark would end the
  // value.
  const char* const on_page[] = {"32", "hex 01ff", "&quot;&quot;", R"(&quot;\&quot;\\&quot;)", "A"};
  ASSERT_EQ(codes.size(), std::size(shown)) << codes.dump();
  const std::string page = read_file(dir / "odd.html");
  for (std::size_t k = 0; k < codes.size(); ++k) {
    EXPECT_EQ(codes[k]["return_code"], want_codes[k]) << k;
    // Only the first code, 32, has two records, from the two requests with 329.
    EXPECT_EQ(codes[k]["records"], k == 0 ? 2 : 1) << k;
    // The line break and two spaces before the code and the space after it tie the match to the
    // start of a row, so a lone A elsewhere does not count.
    EXPECT_NE(odd.err.find(std::string("\n  ") + shown[k] + " "), std::string::npos) << shown[k] << "\n" << odd.err;
    EXPECT_NE(page.find(std::string("<tr data-code=\"") + on_page[k] + "\">"), std::string::npos) << on_page[k];
  }
  EXPECT_EQ(odd.err.find("??"), std::string::npos) << odd.err;

  // compare: the same spelling in its JSON, text and page.
  const tt::Run json = run_cli(dir.path(), "compare --json --html compare.html odd.bin ours.bin");
  // Status 1 says here that the two files differ; the JSON report is still written to standard
  // output and parsed below.
  ASSERT_EQ(json.status, 1) << json.err;
  // The first file named on the command line is the expected side and the second the actual one,
  // so 01ff comes from odd.bin and 10 from ours.bin.
  const Json pair = {{"expected", {{"hex", "01ff"}}}, {"actual", "10"}, {"count", 1}};
  const Json pairs = Json::parse(json.out)["return_codes"];
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), pair), pairs.end()) << pairs.dump();
  EXPECT_NE(run_cli(dir.path(), "compare odd.bin ours.bin").out.find("\n  hex 01ff -> 10 "), std::string::npos);
  EXPECT_NE(read_file(dir / "compare.html").find(R"(data-expected="hex 01ff" data-actual="10")"), std::string::npos);
}

// Usage errors: exit status 2 and a plain message naming the option.
TEST(Cli, UsageErrorsExitWithTwoAndSayWhy) {
  const tt::ScratchDir dir("usage");
  // The files named in these rows are never created, so the messages also show that usage is
  // checked before a file is opened. Rows ending in a line break fix the end of the message too.
  // The printf row passes an escape character through the shell; the message must show it as \x1b
  // and not send it to the terminal.
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"", "vornax21: a subcommand is needed (one of: calc, explain, batch, encode, decode, compare"},
      {"frob", "vornax21: unknown subcommand 'frob' (one of: calc, explain, batch, encode, decode, compare"},
      {"calc", "REQUEST is required"},
      {"batch in.bin", "OUTPUT is required"},
      // Every count: decimal digits in its range, in the same words.
      {"batch a b -j 0", "vornax21 batch: --jobs: a whole number from 1 to 256 in decimal digits, not \"0\"\n"},
      {"batch a b -j 100000", "--jobs: a whole number from 1 to 256 in decimal digits, not \"100000\"\n"},
      {"batch a b -j x", "--jobs: a whole number from 1 to 256 in decimal digits, not \"x\"\n"},
      {"batch a b -j 0x10", "--jobs: a whole number from 1 to 256 in decimal digits, not \"0x10\"\n"},
      {"batch a b -j ' 4'", "--jobs: a whole number from 1 to 256 in decimal digits, not \" 4\"\n"},
      {"batch a b -j \"$(printf '\\033[2J')\"", "--jobs: a whole number from 1 to 256 in decimal digits, not \"\\x1b[2J\"\n"},
      {"batch a b --chunk-records 0", "--chunk-records: a whole number from 1 to 1048576 in decimal digits, not \"0\"\n"},
      {"batch a b --chunk-records 1e3", "--chunk-records: a whole number from 1 to 1048576 in decimal digits, not \"1e3\"\n"},
      {"compare a b --max-differing -5", "--max-differing: a whole number from 0 to 18446744073709551615 in decimal digits, not \"-5\"\n"},
      {"compare a b --max-differing 0x200", "--max-differing: a whole number from 0 to 18446744073709551615 in decimal digits, not \"0x200\"\n"},
      {"compare a b --max-differing abc", "--max-differing: a whole number from 0 to 18446744073709551615 in decimal digits, not \"abc\"\n"},
      {"compare a b --examples 20001", "--examples: a whole number from 0 to 20000 in decimal digits, not \"20001\"\n"},
      {"compare a b --examples 1000000000000000000000000000000",
       "--examples: a whole number from 0 to 20000 in decimal digits, not \"1000000000000000000000000000000\"\n"},
      {"compare a b --chunk-records +5", "--chunk-records: a whole number from 1 to 65536 in decimal digits, not \"+5\"\n"},
      {"batch a b --framing sideways", "--framing: one of detect, fixed, newline, crlf\n"},
      // An option that does not apply is refused, not ignored.
      {"batch a b --keep-going", "vornax21 batch: --keep-going applies only to JSON Lines (--jsonl)"},
      {"batch --jsonl a b --framing crlf", "vornax21 batch: --framing does not apply to JSON Lines (--jsonl)"},
      {"batch a b --call-timeout 5", "vornax21 batch: --call-timeout applies only with --library"},
      {"compare a b --explain", "vornax21 compare: --explain requires --factor"},
      {"compare a b --factor 1.0000", "vornax21 compare: --factor applies only with --explain"},
      {"calc x.json --factor 1.2.3", "vornax21 calc: --factor: \"1.2.3\" is not a decimal"},
      {"calc --unknown x.json", "--unknown"},
  };
  for (const auto& c : cases) {
    const tt::Run run = run_cli(dir.path(), c.args);
    EXPECT_EQ(run.status, 2) << c.args << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
  }
  for (const char* args : {"--help", "batch --help", "calc --help"}) EXPECT_EQ(run_cli(dir.path(), args).status, 0) << args;
  EXPECT_EQ(run_cli(dir.path(), "batch --help").out.find("Needs:"), std::string::npos);
  const tt::Run version = run_cli(dir.path(), "--version");
  EXPECT_EQ(version.status, 0);
  // The macros are string literals joined to the text around them when compiled. The whole output
  // is compared, so nothing may come before or after this one line.
  EXPECT_EQ(version.out, "vornax21 " VORNAX21_VERSION_STRING " (rules " VORNAX21_CALC_VERSION_ID ")\n");
}

}  // namespace
