// compare: two result files of the same requests, record by record and
// field by field, and the report of where they differ, by how much and why
// (tools/compare). The exit status is diff's: 0 the files agree, 1 they
// differ, 2 they cannot be compared.
#include <memory>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "compare/compare.hpp"
#include "io/errors.hpp"

namespace vornax21::cli {

namespace {

// Every failure to compare is io::RunError (exit status 2), the files'
// faults included: for compare, as for diff, status 1 means "they differ".
int run_compare(const compare::Options& o) {
  try {
    return compare::run(o) ? 0 : 1;
  } catch (const io::InputError& e) {
    throw io::RunError(e.what());
  }
}

}  // namespace

Command add_compare(CLI::App& app) {
  auto options = std::make_shared<compare::Options>();
  compare::Options& o = *options;
  CLI::App* cmd = app.add_subcommand(
      "compare",
      "compare two result files of the same requests record by record and field by field, and report where they "
      "differ, by how much and why (exit status as diff: 0 they agree, 1 they differ, 2 they cannot be compared)");
  cmd->add_option("EXPECTED", o.expected, "the reference results (the old routine's), or - for stdin")->required();
  cmd->add_option("ACTUAL", o.actual, "the results to check against them, or - for stdin")->required();
  cmd->add_flag("--json", o.json, "print the report as one JSON document");
  cmd->add_option("--html", o.html, "also write the report as one self-contained HTML page to this file");
  add_count(*cmd, "--examples", o.examples, 0, compare::kMaxExamples, "how many differing records to show whole")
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

}  // namespace vornax21::cli
