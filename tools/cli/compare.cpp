// compare: the records of EXPECTED and ACTUAL pair by pair, in one pass and
// in constant memory. A pair that is byte for byte the same is identical; a
// pair whose request bytes differ is not from the same request and is only
// counted; every other pair is compared result field by result field.
#include "compare.hpp"

#include <cstring>
#include <iostream>
#include <map>

#include "commands.hpp"
#include "compare_input.hpp"
#include "compare_report.hpp"
#include "compare_tally.hpp"
#include "report.hpp"
#include "sheet.hpp"

namespace vornax21::cli {

namespace {

using namespace compare;

const std::map<std::string, Framing> kFramings{
    {"detect", Framing::detect}, {"fixed", Framing::fixed}, {"newline", Framing::newline}, {"crlf", Framing::crlf}};

// A usage error: the options do not make a comparison (exit status 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --differences: one JSON line per differing record, written in large pieces.
class DifferencesFile {
 public:
  explicit DifferencesFile(const std::string& path) : out_(path) {}
  void add(const Tally& tally, const Example& e) {
    pending_ += Json{{"record", e.record}, {"offset", e.offset_expected}, {"fields", tally.differing_fields(e)}}.dump();
    pending_ += '\n';
    if (pending_.size() >= (1u << 20)) flush();
  }
  void commit() {
    flush();
    out_.commit();
  }

 private:
  void flush() {
    out_.write(pending_);
    pending_.clear();
  }
  Output out_;
  std::string pending_;
};

// This library's calculation sheet for each example's request: the
// expected record's bytes (the request bytes are the same on both sides)
// with the adjustment factor given, and which result fields of the sheet's
// result differ from ACTUAL's.
void explain_examples(Tally& tally, const CompareLayout& layout, const VORNAX21_AdjustmentBlock& adjustment) {
  for (Example& e : tally.examples()) {
    Request request;
    std::memcpy(&request.calc, e.expected.data(), sizeof request.calc);
    request.adjustment = adjustment;
    e.sheet = sheet::explain(request);
    const char* result = reinterpret_cast<const char*>(&request.calc);
    Json differs = Json::array();
    for (const ResultField& f : layout.results())
      if (std::memcmp(result + f.offset, e.actual.data() + f.offset, f.width) != 0) differs.push_back(f.path);
    e.sheet_differs_from_actual = std::move(differs);
  }
}

int compare_files(const CompareOptions& o, bool judge_whole_files) {
  CompareLayout layout = CompareLayout::from_library();
  for (const std::string& t : o.tolerances) {
    try {
      layout.add_tolerance(t);
    } catch (const std::invalid_argument& e) {
      throw UsageError(e.what());
    }
  }
  std::optional<VORNAX21_AdjustmentBlock> adjustment;
  if (o.explain) adjustment = adjustment_from_factor(o.factor);
  for (const std::string* output : {&o.html, &o.differences}) {
    if (output->empty()) continue;
    if (*output == "-")
      throw UsageError((output == &o.html ? "--html" : "--differences") +
                       std::string(" -: the report goes to standard output; give a file"));
    refuse_same_file(o.expected, *output);
    refuse_same_file(o.actual, *output);
  }

  RecordReader expected(o.expected, o.framing, judge_whole_files, o.chunk_records);
  RecordReader actual(o.actual, o.framing, judge_whole_files, o.chunk_records);
  std::optional<DifferencesFile> differences;
  if (!o.differences.empty()) differences.emplace(o.differences);
  Tally tally(layout, o.examples, [&](const Example& e) {
    if (differences) differences->add(tally, e);
  });

  std::uint64_t index = 0;
  for (;;) {
    const std::string_view e = expected.next(o.chunk_records);
    const std::string_view a = actual.next(o.chunk_records);
    const std::size_t se = expected.stride(), sa = actual.stride();
    const std::size_t ne = e.size() / se, na = a.size() / sa, common = std::min(ne, na);
    if (se == sa && std::memcmp(e.data(), a.data(), common * se) == 0) {
      tally.identical(e.data(), se, common);
    } else {
      for (std::size_t k = 0; k < common; ++k)
        tally.pair(e.data() + k * se, a.data() + k * sa, index + k, (index + k) * se, (index + k) * sa);
    }
    index += common;
    if (ne == na && ne != 0) continue;
    // One file ends here (records come short only at the end): the rest of
    // the other is read through, for its count and its framing.
    tally.extra(ne - common, na - common);
    RecordReader& longer = ne > na ? expected : actual;
    for (std::size_t n; (n = longer.next(o.chunk_records).size() / longer.stride()) != 0;)
      tally.extra(&longer == &expected ? n : 0, &longer == &actual ? n : 0);
    break;
  }
  expected.finish();
  actual.finish();
  if (differences) differences->commit();
  if (adjustment) explain_examples(tally, layout, *adjustment);

  const Json model = report_model(tally, layout, {expected.name(), expected.framing(), expected.records()},
                                  {actual.name(), actual.framing(), actual.records()},
                                  o.explain ? std::optional<std::string>(o.factor) : std::nullopt);
  if (!o.html.empty()) {
    Output page(o.html);
    page.write(report::compare_page(model));
    page.commit();
  }
  Output out("-");
  out.write(o.json ? model["report"].dump(2) + "\n" : render_text(model));
  out.commit();

  const bool agree = tally.inputs_differ() == 0 && tally.extra_expected() == 0 && tally.extra_actual() == 0 &&
                     tally.differing() <= o.max_differing.value_or(0);
  return agree ? 0 : 1;
}

}  // namespace

CLI::App* add_compare_command(CLI::App& app, CompareOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "compare",
      "compare two result files of the same requests record by record and field by field, and report where they "
      "differ, by how much and why (exit status as diff: 0 they agree, 1 they differ, 2 they cannot be compared)");
  cmd->add_option("EXPECTED", o.expected, "the reference results (the old routine's), or - for stdin")->required();
  cmd->add_option("ACTUAL", o.actual, "the results to check against them, or - for stdin")->required();
  cmd->add_flag("--json", o.json, "print the report as one JSON document");
  cmd->add_option("--html", o.html, "also write the report as one self-contained HTML page to this file");
  cmd->add_option("--examples", o.examples, "how many differing records to show whole")->default_val(o.examples);
  cmd->add_option_function<std::string>(
         "--framing", [&o](const std::string& name) { o.framing = kFramings.at(name); },
         "how records follow one another in both files: fixed, newline, crlf or detect (the default: each file on "
         "its own, from its length and every record boundary)")
      ->check(CLI::IsMember({"detect", "fixed", "newline", "crlf"}));
  cmd->add_option("--tolerance", o.tolerances,
                  "FIELD=AMOUNT: a difference of at most AMOUNT in FIELD (a result field's path, or a table field's "
                  "name for every entry) counts as within tolerance, not as differing; repeatable, e.g. "
                  "--tolerance total_amount=0.01")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cmd->add_option("--differences", o.differences, "also write every differing record to this file, one JSON line each");
  CLI::Option* explain = cmd->add_flag(
      "--explain", o.explain, "show this library's calculation sheet for each example's request (needs --factor)");
  CLI::Option* factor = cmd->add_option(
      "--factor", o.factor, "the adjustment_factor the requests were calculated with, e.g. 1.0000 (for --explain)");
  explain->needs(factor);
  factor->needs(explain);
  cmd->add_option("--max-differing", o.max_differing,
                  "exit 0 while at most N records differ (inputs that differ and extra records still give 1)");
  cmd->add_option("--chunk-records", o.chunk_records, "records read from each file at a time")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 16))
      ->group("");
  return cmd;
}

int run_compare(const CompareOptions& o) {
  try {
    if (o.expected == "-" && o.actual == "-") throw UsageError("EXPECTED and ACTUAL cannot both be stdin");
    try {
      return compare_files(o, false);
    } catch (const FramingChanged&) {
      // Rare: a file whose length fits several framings and whose first
      // chunk's boundaries misled. Start again with each file judged whole.
      return compare_files(o, true);
    }
  } catch (const std::exception& e) {
    std::cerr << "vornax21: compare: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace vornax21::cli
