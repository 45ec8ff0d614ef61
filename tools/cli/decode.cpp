// decode: 500-byte CalcRecords to JSON requests that encode back into the
// same bytes, one record at a time in constant memory.
#include <cstring>
#include <memory>
#include <vector>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/requests.hpp"
#include "io/records.hpp"

namespace vornax21::cli {

namespace {

int run_decode(const DecodeOptions& options) {
  io::refuse_same_file(options.input, options.output);
  std::optional<VORNAX21_AdjustmentBlock> adjustment;
  // Converted before the output is opened, so a bad factor stops the run first.
  if (options.factor) adjustment = adjustment_from_factor(*options.factor);
  io::Output out(options.output);
  io::RecordInput input(options.input, options.framing);
  constexpr std::size_t kChunk = 256;
  // Sized from the input's own stride, because options.framing may still say detect.
  std::vector<char> chunk(kChunk * input.stride());
  std::uint64_t done = 0;
  // index counts chunks and done counts records. With 600 records the fetches give 256, 256 and
  // 88, and the short one ends the loop; with 512, a third fetch gives 0.
  for (std::size_t index = 0;; ++index) {
    const std::size_t n = input.fetch(index, kChunk, chunk.data());
    input.check(chunk.data(), done, n);
    // A single record is printed indented; several as one line each.
    const bool single = !options.jsonl && index == 0 && n == 1;
    for (std::size_t k = 0; k < n; ++k) {
      VORNAX21_CalcRecord record;
      // A record's place in the char buffer need not be aligned for the struct, so it is copied
      // out, without any separator that follows it.
      std::memcpy(&record, chunk.data() + k * input.stride(), sizeof record);
      const json_codec::Json j = json_codec::record_to_json(record, adjustment ? &*adjustment : nullptr);
      // A first chunk of exactly one record is short and therefore also the last, so no further
      // record can follow an indented one.
      out.write((single ? j.dump(2) : j.dump()) + "\n");
    }
    done += n;
    if (n < kChunk) break;
  }
  // Comes before commit(), so an input refused at its end leaves the output uncommitted.
  input.finish();
  out.commit();
  return 0;
}

}  // namespace

Command add_decode(CLI::App& app) {
  // Shared with the returned lambda, because CLI11 writes into these fields after this function
  // returns.
  auto options = std::make_shared<DecodeOptions>();
  CLI::App* command = app.add_subcommand("decode", "500-byte CalcRecords to JSON, outputs included");
  command->add_option("RECORDS", options->input, "record file, or - for stdin")->required();
  add_framing(*command, options->framing);
  add_factor(*command, options->factor, "add this adjustment_factor to each request, e.g. 1.0000");
  command->add_flag("--jsonl", options->jsonl, "one compact JSON line per record, even for a single record");
  add_output(*command, options->output, "write the requests to this file");
  return {command, [options] { return run_decode(*options); }};
}

}  // namespace vornax21::cli
