// batch: every record of a file through the calculation, in order, on all
// cores, in constant memory (tools/batch).
#include <iostream>
#include <memory>

#include "batch/ring.hpp"
#include "batch/run.hpp"
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "io/files.hpp"

namespace vornax21::cli {

namespace {

// By the time batch::run returns, the outputs are already in place, so the throw below changes how
// the command ends and not what was written. Errors are above zero only with --keep-going; without
// it the first refused line makes run itself throw.
int run_batch(const batch::Options& options) {
  const batch::Outcome outcome = batch::run(options);
  if (!options.quiet) std::cerr << outcome.summary;
  if (outcome.errors == 0) return 0;
  // The first error without the input's name, which the line begins with.
  const std::string name = io::input_name(options.input);
  const std::string& first_error = outcome.first_error;
  const std::string first = first_error.starts_with(name + ": ") ? first_error.substr(name.size() + 2) : first_error;
  throw io::InputError(name + ": " + std::to_string(outcome.errors) + " of " + std::to_string(outcome.lines) +
                       " lines could not be calculated; the first: " + first);
}

}  // namespace

Command add_batch(CLI::App& app) {
  // The parser fills these fields through references after this function has returned, so the
  // options live on the heap and the lambdas below share ownership of them.
  auto options = std::make_shared<batch::Options>();
  CLI::App* command = app.add_subcommand("batch", "calculate every record of a file, in order, on all cores");
  command->add_option("INPUT", options->input, "500-byte records, or JSON Lines with --jsonl; - for stdin")->required();
  command->add_option("OUTPUT", options->output, "results in the input's framing; - for stdout")->required();
  // Not marked as required, since only a run of records needs it; batch::run refuses such a run
  // without a factor.
  add_factor(*command, options->factor,
             "adjustment_factor: for records, the AdjustmentBlock of every record (needed); with --jsonl, the factor "
             "of a line that gives none (a line that gives another is refused)");
  command->add_flag("--jsonl", options->jsonl,
                                         "JSON Lines: one request per line in (each with its adjustment_factor; "
                                         "blank lines skipped), one JSON result per line out");
  CLI::Option* keep_going = command->add_flag(
      "--keep-going", options->keep_going,
      "(JSON Lines) a line that cannot be calculated gets an error object in its place and the run goes on; every "
      "output line carries its \"line\"; exit status 1 when a line failed");
  CLI::Option* framing = add_framing(*command, options->framing);
  // Left out, jobs stays 0, which stands for every core and lies outside the range given here.
  add_count(*command, "-j,--jobs", options->jobs, 1, batch::kMaxJobs, "threads (default: every core, as many as memory allows)");
  // The default shown in the help is read from the Options initializer, so the two cannot drift
  // apart.
  add_count(*command, "--chunk-records", options->chunk_records, 1, batch::kMaxChunkRecords, "records per chunk handed to a thread")
      ->default_str(std::to_string(options->chunk_records));
  command->add_option("--summary", options->summary, "also write the summary as JSON to this file");
  command->add_flag("-q,--quiet", options->quiet, "no summary and no progress bar on stderr");
  command->add_option(
      "--library", options->library,
      "run the VORNAX21 of this library (another build, the old routine) instead of this one's, in a process of its "
      "own per thread; one thread unless --jobs is given. A call that exits, crashes, hangs, writes past its records "
      "or returns other than 0 stops the run (exit status 2), naming the record");
  CLI::Option* call_timeout =
      add_count(*command, "--call-timeout", options->call_timeout, 1, 86400,
                "with --library: the longest a call of the routine may take, in seconds")
          ->default_str(std::to_string(options->call_timeout));
  command->add_option("--html", options->html,
                      "also write the run's page to this file: records per return code, the sums of the amount "
                      "fields, records per second");
  // Reads the flag when called: at this point nothing is parsed and jsonl is still false.
  const auto lines = [options] { return options->jsonl; };
  // Each condition is true when its option applies. With --jsonl, --keep-going passes and the
  // framing option is refused; without it, the other way round.
  refuse_options_that_do_not_apply(
      *command, {{keep_going, lines, "applies only to JSON Lines (--jsonl): a bad record stops a run of records"},
                 {framing, [options] { return !options->jsonl; }, "does not apply to JSON Lines (--jsonl): a line ends at its newline"},
                 {call_timeout, [options] { return !options->library.empty(); }, "applies only with --library"}});
  // The action holds its own copy of the pointer, so it sees the parsed values when it runs.
  return {command, [options] { return run_batch(*options); }};
}

}  // namespace vornax21::cli
