// encode: JSON requests to 500-byte CalcRecords. Requests need no
// adjustment_factor here: a record does not carry it.
#include <memory>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/requests.hpp"

namespace vornax21::cli {

namespace {

int run_encode(const EncodeOptions& options) {
  io::refuse_same_file(options.request, options.output);
  io::Output out(options.output);
  // Both input forms go through here, so the newline option acts alike on each. Only the calc
  // record is written, not the rest of the request.
  const auto emit = [&](const Request& r) {
    out.write(&r.calc, sizeof r.calc);
    if (options.newline) out.write("\n");
  };
  const std::string name = io::input_name(options.request);
  if (!options.jsonl) {
    emit(load_request(options.request).request);
  } else {
    // One line at a time, in constant memory.
    io::InputFile input(options.request);
    // The size limit holds for each line, not for the whole input.
    io::LineReader lines(input, kMaxRequestBytes);
    std::string line;
    std::uint64_t number = 0;
    for (io::LineReader::Got got; (got = lines.next(line, number)) != io::LineReader::Got::end;) {
      if (got == io::LineReader::Got::too_long)
        throw io::InputError(name + ": line " + std::to_string(number) + ": " + too_large_detail());
      if (io::is_blank_line(line)) continue;
      // A line that is refused throws past commit(), even when records before it were already
      // written.
      emit(parse_request_text(line, name, number).request);
    }
    input.finish();
  }
  out.commit();
  return 0;
}

}  // namespace

Command add_encode(CLI::App& app) {
  // The lambda's copy of this pointer keeps the parsed options alive until the command runs.
  auto options = std::make_shared<EncodeOptions>();
  CLI::App* command = app.add_subcommand("encode", "JSON request to the 500-byte CalcRecord");
  command->add_option("REQUEST", options->request, "request file, or - for stdin")->required();
  add_output(*command, options->output, "record file");
  command->add_flag("--jsonl", options->jsonl, "JSON Lines in (blank lines skipped), one record per request");
  command->add_flag("--newline", options->newline, "follow each record by a newline");
  return {command, [options] { return run_encode(*options); }};
}

}  // namespace vornax21::cli
