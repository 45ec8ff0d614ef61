// encode: JSON requests to 500-byte CalcRecords. Requests need no
// adjustment_factor here: a record does not carry it.
#include <memory>

#include "commands.hpp"
#include "options.hpp"
#include "requests.hpp"

namespace vornax21::cli {

Command add_encode(CLI::App& app) {
  // Shared with the returned callback, because the parser writes to these options after this
  // function has ended.
  auto options = std::make_shared<EncodeOptions>();
  CLI::App* command = app.add_subcommand("encode", "JSON request to the 500-byte CalcRecord");
  command->add_option("REQUEST", options->request, "request file, or - for stdin")->required();
  add_output(*command, options->output, "record file");
  command->add_flag("--jsonl", options->jsonl, "JSON Lines in (blank lines skipped), one record per request");
  command->add_flag("--newline", options->newline, "follow each record by a newline");
  return {command, [options] { return run_encode(*options); }};
}

int run_encode(const EncodeOptions& options) {
  refuse_same_file(options.request, options.output);
  Output out(options.output);
  // Both input modes write through this, so the record bytes and the optional newline are the same
  // in each.
  const auto emit = [&](const Request& r) {
    out.write(&r.calc, sizeof r.calc);
    if (options.newline) out.write("\n");
  };
  const std::string name = input_name(options.request);
  // Without --jsonl the whole input is a single request, which may span several lines.
  if (!options.jsonl) {
    emit(load_request(options.request).request);
  } else {
    // One line at a time, in constant memory.
    InputFile input(options.request);
    LineReader lines(input, kMaxRequestBytes);
    std::string line;
    std::uint64_t number = 0;
    for (LineReader::Got got; (got = lines.next(line, number)) != LineReader::Got::end;) {
      // Tested before the line is used, so an over-long line is refused by its number and never
      // parsed.
      if (got == LineReader::Got::too_long)
        throw InputError(name + ": line " + std::to_string(number) + ": " + too_large_detail());
      // The carriage return is in the set so that a blank line ending in CRLF counts as blank too.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      emit(parse_request_text(line, name, number).request);
    }
    input.finish();
  }
  // Reached only when all requests were encoded; a bad line throws earlier, and the records
  // written before it are not committed.
  out.commit();
  return 0;
}

}  // namespace vornax21::cli
