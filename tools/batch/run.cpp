// batch: every record of a file through the calculation, in order, on all
// cores, in constant memory (run.hpp).
//
// Records go through in chunks. A chunk's bytes are read into one of a ring
// of buffers, calculated there in place by VORNAX21_batch (the stride skips
// the separators of newline and crlf framing) and written out in input order
// by the main thread, which also keeps the summary and the progress bar. A
// file's chunks are read by offset from every thread, a stream's in order.
// The ring is sized before the run from the memory the process may use.
//
// Everything that can refuse the run is checked before the first record is
// calculated: the options, the input's framing, the outputs (created then as
// temporary files) and the memory for the ring.
#include "batch/run.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/library.hpp"
#include "batch/pipeline.hpp"
#include "batch/ring.hpp"
#include "batch/tally.hpp"
#include "codec/json_codec.hpp"
#include "compare/amount_sums.hpp"
#include "compare/layout.hpp"
#include "trace/amounts.hpp"
#include "io/files.hpp"
#include "io/records.hpp"
#include "report/report.hpp"
#include "sheet/sheet.hpp"

namespace vornax21::batch {

namespace {

using Clock = std::chrono::steady_clock;
using json_codec::Json;
using json_codec::kMaxRequestBytes;
using json_codec::LoadedRequest;
using json_codec::too_large_detail;
namespace calc_layout = vornax21::layout::calc_record;

// ---------------------------------------------------------------- summary

// What a run has calculated: its records per return code (with their sums
// of total_amount), its JSON lines refused and, for --html, the sums of
// every amount field.
struct Summary {
  ReturnCodeTally codes;
  std::uint64_t errors = 0;  // JSON lines that could not be calculated (--keep-going)
  std::optional<compare::AmountSums> amounts;  // every amount field's sum, for --html

  void add(const char* record) {
    codes.add(record);
    if (amounts) amounts->add(record);
  }
  void merge(const Summary& other) {
    codes.merge(other.codes);
    errors += other.errors;
    if (amounts && other.amounts) amounts->merge(*other.amounts);
  }
  std::uint64_t records() const { return codes.records(); }
};

// A run shorter than this gives no rate: the clock and the start of the
// threads would make up most of it.
constexpr std::uint64_t kRateMinimumMicroseconds = 10000;

// "12.345678" seconds from microseconds, and records per second, in integers.
std::string seconds_text(std::uint64_t us) { return decimal::to_string({static_cast<decimal::wide>(us), 6}); }
std::uint64_t per_second(std::uint64_t records, std::uint64_t us) { return us == 0 ? 0 : records * 1000000 / us; }

Json summary_json(const Summary& s, std::uint64_t us) {
  Json codes = Json::array();
  s.codes.for_each_code([&](const std::string& code, const ReturnCodeTally::Count& t) {
    codes.push_back({{"return_code", json_codec::field_value(code, calc_layout::return_code)},
                     {"meaning", json_codec::return_code_text(code)},
                     {"records", t.records},
                     {"total_amount", decimal::to_string({t.total, calc_layout::total_amount.scale})}});
  });
  return {{"records", s.records()}, {"errors", s.errors}, {"return_codes", codes},
          {"elapsed_seconds", seconds_text(us)},
          {"records_per_second", us < kRateMinimumMicroseconds ? Json(nullptr) : Json(per_second(s.records(), us))}};
}

std::string summary_text(const Json& j) {
  std::ostringstream out;
  out << "records: " << j["records"].get<std::uint64_t>() << "\n";
  if (j["errors"].get<std::uint64_t>() != 0) out << "errors: " << j["errors"].get<std::uint64_t>() << " (lines that could not be calculated)\n";
  // The codes as the reports show them, in a column as wide as the widest.
  std::size_t widest = 2;
  for (const Json& c : j["return_codes"]) widest = std::max(widest, sheet::shown_code(c["return_code"]).size());
  for (const Json& c : j["return_codes"]) {
    const std::string code = sheet::shown_code(c["return_code"]);
    const std::string count = std::to_string(c["records"].get<std::uint64_t>());
    const std::string total = c["total_amount"];
    out << "  " << code << std::string(widest - code.size(), ' ') << std::string(count.size() < 12 ? 12 - count.size() : 1, ' ')
        << count << std::string(total.size() < 18 ? 18 - total.size() : 1, ' ') << total;
    if (const std::string meaning = c["meaning"]; !meaning.empty()) out << "  " << meaning;
    out << "\n";
  }
  out << "elapsed " << j["elapsed_seconds"].get<std::string>() << " s, ";
  if (j["records_per_second"].is_null()) out << "too short for a rate\n";
  else out << j["records_per_second"].get<std::uint64_t>() << " records/s\n";
  return out.str();
}

// ---------------------------------------------------------------- progress

class Progress {
 public:
  Progress(bool shown, std::optional<std::uint64_t> total) : shown_(shown), total_(total) {}
  void update(std::uint64_t done, bool final = false) {
    if (!shown_) return;
    const auto now = Clock::now();
    if (!final && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const std::uint64_t us = elapsed_us();
    const std::uint64_t rate = per_second(done, us);
    std::ostringstream line;
    line << '\r';
    if (total_) {
      const std::uint64_t total = std::max<std::uint64_t>(*total_, 1);
      const std::size_t filled = static_cast<std::size_t>(std::min(done, total) * 30 / total);
      line << '[' << std::string(filled, '#') << std::string(30 - filled, '.') << "] " << done << '/' << *total_;
      if (rate > 0) {
        const std::uint64_t left = (*total_ - std::min(done, *total_)) / rate;
        line << "  " << rate << " records/s  " << left / 60 << ':' << (left % 60 < 10 ? "0" : "") << left % 60 << " left";
      }
    } else {
      line << done << " records  " << rate << " records/s";
    }
    std::cerr << line.str() << "\033[K" << std::flush;
    if (final) std::cerr << "\r\033[K" << std::flush;
  }
  std::uint64_t elapsed_us() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count());
  }

 private:
  bool shown_;
  std::optional<std::uint64_t> total_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_{};
};

// ---------------------------------------------------------------- records

// The records a chunk holds at most: --chunk-records, or fewer when the
// whole file holds fewer (at least one).
std::size_t chunk_capacity(const io::RecordInput& input, const Options& options) {
  const auto records = input.records();
  return records ? static_cast<std::size_t>(std::clamp<std::uint64_t>(*records, 1, options.chunk_records))
                 : options.chunk_records;
}

// Each chunk is read into its buffer and calculated there in place.
struct RecordChunk {
  std::vector<char> bytes;
  std::size_t first = 0;  // index of the chunk's first record
  std::size_t records = 0;
  Summary summary;
};

// What a run calculates with (this library, or the routine of --library) and
// the summary it starts from (with the amount sums for --html).
struct Calculation {
  CalcLibrary* library;
  const Summary& empty;
};

// Where the results go: the output itself, or, for a routine of --library
// with an output written in place (standard output, a device, a FIFO), a
// file that holds them until the whole run has succeeded, since such a
// routine may stop the run at any record.
class Results {
 public:
  Results(io::Output& output, bool hold) : output_(output) {
    if (hold) held_.emplace();
  }
  void write(const void* data, std::size_t size) {
    if (held_) held_->write(data, size);
    else output_.write(data, size);
  }
  void write(std::string_view text) { write(text.data(), text.size()); }
  // The run has succeeded: what was held goes to the output.
  void finish() {
    if (held_) held_->copy_to(output_);
  }

 private:
  io::Output& output_;
  std::optional<io::HeldOutput> held_;
};

Summary run_records(io::RecordInput& input, Results& output, const Options& options, const Ring& ring,
                    const VORNAX21_AdjustmentBlock& adjustment, const Calculation& calculation, Progress& progress) {
  const std::size_t stride = input.stride();
  const std::size_t per_chunk = options.chunk_records;
  Summary total = calculation.empty;
  std::uint64_t done = 0;
  run_ordered(
      ring.threads, ring.slots, RecordChunk{},
      [&](std::size_t chunk, RecordChunk& c, std::unique_lock<std::mutex>& input_lock) {
        // A file can be read from in any order; a stream is read in order.
        if (input.is_file()) input_lock.unlock();
        c.bytes.resize(chunk_capacity(input, options) * stride);
        c.first = chunk * per_chunk;
        c.records = input.fetch(chunk, per_chunk, c.bytes.data());
        return c.records < per_chunk;
      },
      [&](RecordChunk& c) {
        input.check(c.bytes.data(), c.first, c.records);
        VORNAX21_VersionBlock version;
        std::memset(&version, ' ', sizeof version);
        c.summary = calculation.empty;
        if (calculation.library != nullptr)
          calculation.library->calculate(c.bytes.data(), c.records, stride, adjustment, c.first);
        else
          VORNAX21_batch(c.bytes.data(), c.records, stride, &version, &adjustment);
        for (std::size_t k = 0; k < c.records; ++k) c.summary.add(c.bytes.data() + k * stride);
      },
      [&](RecordChunk& c) {
        output.write(c.bytes.data(), c.records * stride);
        total.merge(c.summary);
        done += c.records;
        progress.update(done);
      });
  progress.update(done, true);
  return total;
}

// ---------------------------------------------------------------- JSON Lines

// A chunk of JSON Lines: the lines' text back to back, where each begins,
// and the result lines. Blank lines are dropped as they are read.
struct LineChunk {
  struct Line {
    std::uint64_t number;
    std::size_t begin, size;
    bool too_long;
  };
  std::string text;
  std::vector<Line> lines;
  std::vector<LoadedRequest> requests;  // each line's, read before any is calculated
  std::string results;
  Summary summary;
  std::string first_error;  // --keep-going: the message of the chunk's first bad line
};

// A line that cannot be calculated: its error object and its message.
struct LineRefusal {
  json_codec::Json object;
  std::string message;
};

// The whole lines of a chunk hold at most this many bytes of text (one line
// may go past it) and at most the lines of --chunk-records / 8.
std::size_t line_chunk_bytes(const Options& options) { return options.chunk_records * io::kRecordSize; }
std::size_t line_chunk_lines(const Options& options) { return std::max<std::size_t>(1, options.chunk_records / 8); }

// What a chunk of JSON Lines may hold at most: its text, a line going past
// it, and results no longer than the text plus a result's size per line.
std::uint64_t line_slot_bytes(const Options& options) {
  const std::uint64_t text = line_chunk_bytes(options) + kMaxRequestBytes;
  return 2 * text + line_chunk_lines(options) * (1024 + sizeof(LineChunk::Line) + sizeof(LoadedRequest));
}

Summary run_jsonl(io::InputFile& input, Results& output, const Options& options, const Ring& ring,
                  const Calculation& calculation, Progress& progress, std::string& first_error) {
  const std::string& name = input.name();
  io::LineReader reader(input, kMaxRequestBytes);
  const std::size_t per_chunk = line_chunk_lines(options), chunk_bytes = line_chunk_bytes(options);
  std::string line;
  Summary total = calculation.empty;
  std::uint64_t done = 0;

  // The refusal of one line, as an error object (with "line") and a message.
  const auto refusal = [&](std::uint64_t number, const Json& error, const std::string& message) {
    LineRefusal r{{{"line", number}}, message};
    r.object.update(error);
    return r;
  };
  // One line read into its request; a line that cannot be calculated gives
  // its refusal.
  const auto load = [&](const LineChunk::Line& l, const std::string& text,
                        LoadedRequest& loaded) -> std::optional<LineRefusal> {
    if (l.too_long)
      return refusal(l.number, json_codec::error_object(json_codec::kind::too_large, "", too_large_detail()),
                     name + ": line " + std::to_string(l.number) + ": " + too_large_detail());
    loaded = LoadedRequest{};
    const json_codec::ParseOutcome outcome =
        json_codec::parse_request(std::string_view(text).substr(l.begin, l.size), loaded.request);
    if (!outcome.ok)
      return refusal(l.number, json_codec::refusal_object(outcome, false),
                     json_codec::refusal_message(name, l.number, outcome));
    try {
      json_codec::settle_adjustment_factor(loaded.request, outcome.factor_given, options.factor);
    } catch (const json_codec::CodecError& e) {
      return refusal(l.number, json_codec::error_object(e.kind(), e.field(), e.detail()),
                     name + ": line " + std::to_string(l.number) + ": " + e.what());
    }
    return std::nullopt;
  };
  // A calculated request into its result line.
  const auto answer = [&](const LineChunk::Line& l, const Request& request, std::string& result, Summary& summary) {
    summary.add(reinterpret_cast<const char*>(&request.calc));
    const json_codec::Json j = json_codec::result_to_json(request.calc, request.version);
    if (!options.keep_going) {
      result = j.dump();
    } else {
      json_codec::Json numbered{{"line", l.number}};
      numbered.update(j);
      result = numbered.dump();
    }
  };

  run_ordered(
      ring.threads, ring.slots, LineChunk{},
      [&](std::size_t, LineChunk& c, std::unique_lock<std::mutex>&) {
        c.text.clear();
        c.lines.clear();
        for (std::uint64_t number = 0; c.lines.size() < per_chunk && c.text.size() < chunk_bytes;) {
          const io::LineReader::Got got = reader.next(line, number);
          if (got == io::LineReader::Got::end) return true;
          if (got == io::LineReader::Got::line && io::is_blank_line(line)) continue;
          c.lines.push_back({number, c.text.size(), line.size(), got == io::LineReader::Got::too_long});
          if (got == io::LineReader::Got::line) c.text += line;
        }
        return false;
      },
      [&](LineChunk& c) {
        c.results.clear();
        c.first_error.clear();
        c.summary = calculation.empty;
        // Every line is read, then the lines are calculated (a routine of
        // --library takes them all at once), then written: without
        // --keep-going, nothing after the first line refused.
        std::vector<std::optional<LineRefusal>> refused(c.lines.size());
        c.requests.resize(c.lines.size());
        std::size_t read = 0;
        while (read < c.lines.size()) {
          refused[read] = load(c.lines[read], c.text, c.requests[read]);
          if (refused[read++] && !options.keep_going) break;
        }
        LineRequests calls;
        for (std::size_t k = 0; k < read; ++k)
          if (!refused[k]) calls.emplace_back(&c.requests[k].request, c.lines[k].number);
        if (calculation.library != nullptr)
          calculation.library->call(calls);
        else
          for (const auto& call : calls) call.first->calculate();
        std::string result;
        for (std::size_t k = 0; k < read; ++k) {
          if (refused[k]) {
            if (!options.keep_going) throw io::InputError(refused[k]->message);
            if (c.summary.errors++ == 0) c.first_error = refused[k]->message;
            c.results += refused[k]->object.dump();
          } else {
            answer(c.lines[k], c.requests[k].request, result, c.summary);
            c.results += result;
          }
          c.results += '\n';
        }
      },
      [&](LineChunk& c) {
        output.write(c.results);
        if (first_error.empty()) first_error = c.first_error;
        total.merge(c.summary);
        done += c.lines.size();
        progress.update(done);
      });
  progress.update(done, true);
  return total;
}

}  // namespace

Outcome run(const Options& options) {
  // Everything that can refuse the run, before the first record.
  if (!options.jsonl && !options.factor)
    throw io::RunError("--factor is needed for records: it fills the AdjustmentBlock of every record");
  io::refuse_same_file(options.input, options.output);
  if (!options.summary.empty()) {
    io::refuse_same_file(options.input, options.summary);
    if (io::same_output(options.summary, options.output))
      throw io::RunError(options.summary + ": the summary would go where the output goes; give another path");
  }
  if (!options.html.empty()) {
    io::refuse_same_file(options.input, options.html);
    if (io::same_output(options.html, options.output) || (!options.summary.empty() && io::same_output(options.html, options.summary)))
      throw io::RunError(options.html + ": the page would go where another output goes; give another path");
  }
  const compare::CompareLayout layout = compare::CompareLayout::from_library();
  Summary empty;
  if (!options.html.empty()) empty.amounts.emplace(layout);
  std::optional<VORNAX21_AdjustmentBlock> adjustment;
  if (options.factor) adjustment = json_codec::adjustment_from_factor(*options.factor, "--factor");
  std::optional<io::RecordInput> records;
  std::optional<io::InputFile> lines;
  if (options.jsonl) lines.emplace(options.input);
  else records.emplace(options.input, options.framing);
  const std::uint64_t slot_bytes =
      options.jsonl ? line_slot_bytes(options) : std::uint64_t{chunk_capacity(*records, options)} * records->stride();
  const Ring ring = plan_ring(options.jobs, !options.library.empty(), options.chunk_records, slot_bytes);
  // The routine of --library in a process per thread that has records to
  // calculate (a file of few chunks keeps the rest of the threads idle),
  // loaded and checked before any output is made.
  std::optional<CalcLibrary> library;
  if (!options.library.empty()) {
    std::uint64_t processes = ring.threads;
    if (const auto count = records ? records->records() : std::nullopt)
      processes = std::clamp<std::uint64_t>((*count + options.chunk_records - 1) / options.chunk_records, 1, ring.threads);
    library.emplace(options.library, io::input_name(options.input), static_cast<unsigned>(processes),
                    std::chrono::seconds(options.call_timeout));
  }
  const Calculation calculation{library ? &*library : nullptr, empty};
  io::Output output(options.output);
  Results results(output, library && output.in_place());
  std::optional<io::Output> summary_file;
  if (!options.summary.empty()) summary_file.emplace(options.summary);
  std::optional<io::Output> page;
  if (!options.html.empty()) page.emplace(options.html);

  const bool tty = io::stderr_is_terminal() && !options.quiet;
  Progress progress(tty, records ? records->records() : std::nullopt);
  std::string first_error;
  const Summary summary = options.jsonl
                              ? run_jsonl(*lines, results, options, ring, calculation, progress, first_error)
                              : run_records(*records, results, options, ring, *adjustment, calculation, progress);
  if (records) records->finish();
  else lines->finish();
  if (library) library->finish();
  results.finish();

  // Every output complete and synced before any goes into place.
  const json_codec::Json report = summary_json(summary, progress.elapsed_us());
  output.finish();
  if (summary_file) {
    summary_file->write(report.dump(2) + "\n");
    summary_file->finish();
  }
  if (page) {
    const json_codec::Json model = {{"input", io::input_name(options.input)},
                                    {"output", output.name()},
                                    {"framing", options.jsonl ? "JSON Lines" : io::describe(records->framing())},
                                    {"library", library ? json_codec::Json(library->path()) : json_codec::Json(nullptr)},
                                    {"threads", ring.threads},
                                    {"summary", report},
                                    {"amounts", summary.amounts->json()}};
    page->write(report::batch_page(model));
    page->finish();
  }
  output.commit();
  if (summary_file) summary_file->commit();
  if (page) page->commit();
  Outcome outcome;
  outcome.summary = summary_text(report);
  outcome.lines = summary.records() + summary.errors;
  outcome.errors = summary.errors;
  outcome.first_error = first_error;
  return outcome;
}

}  // namespace vornax21::batch
