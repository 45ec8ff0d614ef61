// compare: the records of EXPECTED and ACTUAL pair by pair, in one pass and
// in constant memory. A pair that is byte for byte the same is identical; a
// pair whose request bytes differ is not from the same request and is only
// counted; every other pair is compared result field by result field.
#include "compare.hpp"

#include <cstring>
#include <memory>

#include "compare_report.hpp"
#include "compare_tally.hpp"
#include "io.hpp"
#include "options.hpp"
#include "records.hpp"
#include "report.hpp"
#include "requests.hpp"
#include "sheet.hpp"

namespace vornax21::cli {

namespace {

using namespace compare;

// The --json document as nlohmann-json's dump(2) would give it, written
// piece by piece: the report's head, then each example as it is made.
class JsonReport {
 public:
  JsonReport(Output& out, const Json& head) : out_(out) {
    std::string text = dumped(head, 2);
    text.resize(text.size() - 2);  // its closing "\n}"
    out_.write(text + (head.empty() ? "" : ",") + "\n  \"examples\": [");
  }
  void example(const Json& e) {
    std::string text = (examples_++ == 0 ? "\n    " : ",\n    ");
    for (const char c : dumped(e, 2)) {
      text.push_back(c);
      // A dump holds newlines only between its values, never in a string.
      if (c == '\n') text.append("    ");
    }
    out_.write(text);
  }
  void end() { out_.write(examples_ == 0 ? "]\n}\n" : "\n  ]\n}\n"); }

 private:
  // A name that is not UTF-8 is shown with U+FFFD in its place.
  static std::string dumped(const Json& j, int indent) { return j.dump(indent, ' ', false, Json::error_handler_t::replace); }
  Output& out_;
  std::size_t examples_ = 0;
};

// A file's next chunk of records, checked against its framing; the number
// of records, fewer than `per_chunk` only at the end.
std::size_t next_chunk(RecordInput& input, std::size_t chunk, std::size_t per_chunk, std::vector<char>& buffer) {
  const std::size_t n = input.fetch(chunk, per_chunk, buffer.data());
  input.check(buffer.data(), std::uint64_t{chunk} * per_chunk, n);
  return n;
}

int compare_files(const CompareOptions& o) {
  if (o.expected == "-" && o.actual == "-") throw RunError("EXPECTED and ACTUAL cannot both be standard input");
  CompareLayout layout = CompareLayout::from_library();
  for (const std::string& t : o.tolerances) {
    try {
      layout.add_tolerance(t);
    } catch (const std::invalid_argument& e) {
      throw RunError(e.what());
    }
  }
  std::optional<VORNAX21_AdjustmentBlock> adjustment;
  if (o.factor) adjustment = adjustment_from_factor(*o.factor);
  for (const std::string* output : {&o.html, &o.differences}) {
    if (output->empty()) continue;
    if (*output == "-")
      throw RunError((output == &o.html ? "--html" : "--differences") +
                     std::string(" -: the report goes to standard output; give a file"));
    refuse_same_file(o.expected, *output);
    refuse_same_file(o.actual, *output);
  }
  // The text or JSON report goes to standard output, which must not be an input.
  refuse_same_file(o.expected, "-");
  refuse_same_file(o.actual, "-");
  if (!o.html.empty() && !o.differences.empty() && same_output(o.html, o.differences))
    throw RunError(o.html + ": --html and --differences name the same file; give two");

  RecordInput expected(o.expected, o.framing);
  RecordInput actual(o.actual, o.framing);
  // Every output is created before the first record is read.
  std::optional<Output> differences, page;
  if (!o.differences.empty()) differences.emplace(o.differences);
  if (!o.html.empty()) page.emplace(o.html);
  Output out("-");
  Tally tally(layout, o.examples, [&](const Example& e) {
    if (differences) differences->write(tally.example_json(e).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
  });

  const std::size_t per_chunk = o.chunk_records, se = expected.stride(), sa = actual.stride();
  std::vector<char> e(per_chunk * se), a(per_chunk * sa);
  for (std::size_t chunk = 0;; ++chunk) {
    const std::size_t ne = next_chunk(expected, chunk, per_chunk, e), na = next_chunk(actual, chunk, per_chunk, a);
    const std::size_t common = std::min(ne, na);
    const std::uint64_t index = std::uint64_t{chunk} * per_chunk;
    if (se == sa && std::memcmp(e.data(), a.data(), common * se) == 0) {
      tally.identical(e.data(), se, common);
    } else {
      for (std::size_t k = 0; k < common; ++k)
        tally.pair(e.data() + k * se, a.data() + k * sa, index + k, (index + k) * se, (index + k) * sa);
    }
    if (ne == per_chunk && na == per_chunk) continue;
    // A file ends here (a chunk comes short only at the end): the rest of
    // the other is read through, for its count and its framing.
    tally.extra(ne - common, na - common);
    if (ne != na && std::max(ne, na) == per_chunk) {
      const bool expected_longer = ne > na;
      RecordInput& longer = expected_longer ? expected : actual;
      std::vector<char>& buffer = expected_longer ? e : a;
      for (std::size_t next = chunk + 1, n = per_chunk; n == per_chunk; ++next) {
        n = next_chunk(longer, next, per_chunk, buffer);
        tally.extra(expected_longer ? n : 0, expected_longer ? 0 : n);
      }
    }
    break;
  }
  expected.finish();
  actual.finish();

  // The reports, each example made and written in turn (with its sheet,
  // when asked for) and then dropped.
  const Json model = report_model(tally, layout, {expected.name(), expected.framing(), expected.records()},
                                  {actual.name(), actual.framing(), actual.records()},
                                  o.explain ? o.factor : std::nullopt);
  if (page) page->write(report::compare_page_head(model));
  std::optional<JsonReport> json;
  if (o.json) json.emplace(out, model["report"]);
  else out.write(render_text(model));
  for (const Example& e : tally.examples()) {
    const Json example = example_model(e, tally, layout, adjustment ? &*adjustment : nullptr);
    if (page) page->write(report::compare_page_example(example, model));
    if (json) json->example(example["json"]);
    else out.write(render_example_text(example, model));
  }
  if (page) page->write(report::compare_page_end());
  if (json) json->end();
  // Every output complete before any goes into place.
  if (differences) differences->finish();
  if (page) page->finish();
  out.finish();
  if (differences) differences->commit();
  if (page) page->commit();
  out.commit();

  const bool agree = tally.inputs_differ() == 0 && tally.extra_expected() == 0 && tally.extra_actual() == 0 &&
                     tally.differing() <= o.max_differing.value_or(0);
  return agree ? 0 : 1;
}

}  // namespace

Command add_compare(CLI::App& app) {
  auto options = std::make_shared<CompareOptions>();
  CompareOptions& o = *options;
  CLI::App* cmd = app.add_subcommand(
      "compare",
      "compare two result files of the same requests record by record and field by field, and report where they "
      "differ, by how much and why (exit status as diff: 0 they agree, 1 they differ, 2 they cannot be compared)");
  cmd->add_option("EXPECTED", o.expected, "the reference results (the old routine's), or - for stdin")->required();
  cmd->add_option("ACTUAL", o.actual, "the results to check against them, or - for stdin")->required();
  cmd->add_flag("--json", o.json, "print the report as one JSON document");
  cmd->add_option("--html", o.html, "also write the report as one self-contained HTML page to this file");
  add_count(*cmd, "--examples", o.examples, 0, kMaxExamples, "how many differing records to show whole")
      ->default_str(std::to_string(o.examples));
  add_framing(*cmd, o.framing);
  cmd->add_option("--tolerance", o.tolerances,
                  "FIELD=AMOUNT: a difference of at most AMOUNT in FIELD (a result field's path, or a table field's "
                  "name for every entry) counts as within tolerance, not as differing; repeatable, e.g. "
                  "--tolerance total_amount=0.01")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cmd->add_option("--differences", o.differences, "also write every differing record to this file, one JSON line each");
  CLI::Option* explain = cmd->add_flag(
      "--explain", o.explain, "show this library's calculation sheet for each example's request (needs --factor)");
  CLI::Option* factor =
      add_factor(*cmd, o.factor, "the adjustment_factor the requests were calculated with, e.g. 1.0000 (for --explain)");
  add_count(*cmd, "--max-differing", o.max_differing, 0, UINT64_MAX,
            "exit 0 while at most N records differ (inputs that differ and extra records still give 1)");
  add_count(*cmd, "--chunk-records", o.chunk_records, 1, std::size_t{1} << 16, "records read from each file at a time")
      ->group("");
  refuse_options_that_do_not_apply(
      *cmd, {{explain, [factor] { return factor->count() > 0; }, "requires --factor: the factor the requests were calculated with"},
             {factor, [explain] { return explain->count() > 0; }, "applies only with --explain: the sheets are calculated with it"}});
  return {cmd, [options] { return run_compare(*options); }};
}

int run_compare(const CompareOptions& o) {
  try {
    return compare_files(o);
  } catch (const InputError& e) {
    throw RunError(e.what());
  }
}

}  // namespace vornax21::cli
