// vornax21: the calculation library from the command line.
#include <CLI/CLI.hpp>

#include <iostream>
#include <map>

#include "commands.hpp"
#ifdef VORNAX21_WITH_SERVE
#include "command.hpp"
#endif

namespace {

using namespace vornax21::cli;

const std::map<std::string, Framing> kFramings{
    {"detect", Framing::detect}, {"fixed", Framing::fixed}, {"newline", Framing::newline}, {"crlf", Framing::crlf}};

// --framing NAME, turned into `framing` once the command line is parsed.
void add_framing(CLI::App& command, Framing& framing) {
  command
      .add_option_function<std::string>(
          "--framing", [&framing](const std::string& name) { framing = kFramings.at(name); },
          "how records follow one another: fixed (back to back), newline (each followed by \"\\n\"), "
          "crlf (each followed by \"\\r\\n\") or detect (the default: from the length and every record boundary)")
      ->check(CLI::IsMember({"detect", "fixed", "newline", "crlf"}));
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vornax21 " VORNAX21_VERSION_STRING
               ": fixed-point amount calculation (rules " VORNAX21_CALC_VERSION_ID ").\n"
               "Requests are JSON files (see tools/README.md); \"-\" reads stdin or writes stdout.\n"
               "Exit status: 0 done, 1 input refused (the message names the record, field and reason), 2 usage error."};
  app.name("vornax21");
  app.set_version_flag("--version", std::string(VORNAX21_VERSION_STRING) + " (rules " VORNAX21_CALC_VERSION_ID ")");
  app.require_subcommand(1);

  CalcOptions calc;
  CLI::App* calc_cmd = app.add_subcommand("calc", "calculate one JSON request and print the result");
  calc_cmd->add_option("REQUEST", calc.request, "request file, or - for stdin")->required();
  calc_cmd->add_flag("--json", calc.json, "print the result as JSON");

  ExplainOptions explain;
  CLI::App* explain_cmd = app.add_subcommand("explain", "print the calculation sheet of one JSON request");
  explain_cmd->add_option("REQUEST", explain.request, "request file, or - for stdin")->required();
  explain_cmd->add_flag("--json", explain.json, "print the trace, the road taken and the result as JSON");

  BatchOptions batch;
  CLI::App* batch_cmd = app.add_subcommand("batch", "calculate every record of a file, in order, on all cores");
  batch_cmd->add_option("INPUT", batch.input, "500-byte records, or JSON Lines with --jsonl; - for stdin")->required();
  batch_cmd->add_option("OUTPUT", batch.output, "results in the input's framing; - for stdout")->required();
  CLI::Option* factor = batch_cmd->add_option("--factor", batch.factor, "adjustment_factor for every record, e.g. 1.0000");
  CLI::Option* jsonl = batch_cmd->add_flag("--jsonl", batch.jsonl,
                                           "JSON Lines: one request per line in (each with its own adjustment_factor), "
                                           "one JSON result per line out");
  factor->excludes(jsonl);
  add_framing(*batch_cmd, batch.framing);
  batch_cmd->add_option("-j,--jobs", batch.jobs, "threads (default: every core)")->check(CLI::PositiveNumber);
  batch_cmd->add_option("--chunk-records", batch.chunk_records, "records per chunk handed to a thread")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20))
      ->default_val(batch.chunk_records);
  batch_cmd->add_option("--summary", batch.summary, "also write the summary as JSON to this file");
  batch_cmd->add_flag("-q,--quiet", batch.quiet, "no summary and no progress bar on stderr");

  EncodeOptions encode;
  CLI::App* encode_cmd = app.add_subcommand("encode", "JSON request to the 500-byte CalcRecord");
  encode_cmd->add_option("REQUEST", encode.request, "request file, or - for stdin")->required();
  encode_cmd->add_option("-o,--output", encode.output, "record file (default: stdout)");
  encode_cmd->add_flag("--jsonl", encode.jsonl, "JSON Lines in, one record per line");
  encode_cmd->add_flag("--newline", encode.newline, "follow each record by a newline");

  DecodeOptions decode;
  CLI::App* decode_cmd = app.add_subcommand("decode", "500-byte CalcRecords to JSON, outputs included");
  decode_cmd->add_option("RECORDS", decode.input, "record file, or - for stdin")->required();
  add_framing(*decode_cmd, decode.framing);
  decode_cmd->add_option("--factor", decode.factor, "add this adjustment_factor to each request, e.g. 1.0000");
  decode_cmd->add_flag("--jsonl", decode.jsonl, "one compact JSON line per record, even for a single record");

#ifdef VORNAX21_WITH_SERVE
  const vornax21::serve::ServeCommand serve(app);
#endif

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  try {
    if (calc_cmd->parsed()) return run_calc(calc);
    if (explain_cmd->parsed()) return run_explain(explain);
    if (batch_cmd->parsed()) return run_batch(batch);
    if (encode_cmd->parsed()) return run_encode(encode);
    if (decode_cmd->parsed()) return run_decode(decode);
#ifdef VORNAX21_WITH_SERVE
    if (serve.parsed()) return serve.run();
#endif
  } catch (const InputError& e) {
    std::cerr << "vornax21: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "vornax21: " << e.what() << "\n";
    return 1;
  }
  return 2;
}
