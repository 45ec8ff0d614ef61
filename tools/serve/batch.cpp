#include "serve/batch.hpp"

#include "io/files.hpp"

#include <algorithm>
#include <cstring>

namespace vornax21::serve {

namespace {

constexpr const char* kBodyName = "request body";

Json records_error(const std::string& detail, std::optional<std::uint64_t> record) {
  Json error = json_codec::error_object(json_codec::kind::bad_records, {}, detail);
  if (record) error["record"] = *record;
  return error;
}

// Every answer line begins with the number of the line it answers ("line",
// counted over every line, blank ones included), as batch --jsonl
// --keep-going writes it: blank lines get no answer, so the number is what
// pairs an answer with its request.
void numbered(std::string& out, std::uint64_t line, const Json& answer) {
  out += "{\"line\":";
  out += std::to_string(line);
  const std::string text = json_text(answer);
  if (text.size() > 2) out += ',';
  out.append(text, 1);
  out += '\n';
}

void line_error(std::string& out, std::string_view error_kind, const std::string& field, const std::string& detail,
                std::uint64_t line) {
  numbered(out, line, json_codec::error_object(error_kind, field, detail));
}

// The same words whether the line was cut off while it arrived or found
// whole in a chunk: how a body is split never shows in its results.
std::string too_long(const Limits& limits) {
  return "longer than " + std::to_string(limits.max_line) + " bytes; a request is one JSON object";
}

void calculate_records(const BatchPlan& plan, Chunk& chunk) {
  const std::size_t stride = io::stride_of(chunk.framing);
  std::size_t count = chunk.bytes.size() / stride;
  for (std::size_t k = 0; k < count; ++k) {
    try {
      io::check_separator(kBodyName, chunk.bytes.data() + k * stride, chunk.first - 1 + k, chunk.framing);
    } catch (const io::InputError& e) {
      // The records before it are calculated and go out; the stream ends here.
      chunk.failure = records_error(e.what(), chunk.first + k);
      count = k;
      break;
    }
  }
  VORNAX21_VersionBlock version;
  std::memset(&version, ' ', sizeof version);
  if (count > 0) VORNAX21_batch(chunk.bytes.data(), count, stride, &version, &plan.adjustment);
  for (std::size_t k = 0; k < count; ++k)
    chunk.tally.add_code(chunk.bytes.data() + k * stride + layout::calc_record::return_code.offset);
  chunk.bytes.resize(count * stride);
  chunk.out = std::move(chunk.bytes);
  chunk.bytes.clear();
}

void calculate_line(const BatchPlan& plan, const Limits& limits, std::string_view line, std::uint64_t number,
                    Chunk& chunk) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > limits.max_line) return line_error(chunk.out, json_codec::kind::too_large, {}, too_long(limits), number);
  if (io::is_blank_line(line)) return;
  Request request;
  const json_codec::ParseOutcome outcome = json_codec::parse_request(line, request);
  if (!outcome.ok) return numbered(chunk.out, number, json_codec::refusal_object(outcome, false));
  try {
    json_codec::settle_adjustment_factor(request, outcome.factor_given, plan.factor, "?factor=");
  } catch (const json_codec::CodecError& e) {
    return line_error(chunk.out, e.kind(), e.field(), e.detail(), number);
  }
  request.calculate();
  chunk.tally.add_code(request.calc.return_code);
  numbered(chunk.out, number, json_codec::result_to_json(request.calc, request.version));
}

void calculate_lines(const BatchPlan& plan, const Limits& limits, Chunk& chunk) {
  std::string_view rest = chunk.bytes;
  std::uint64_t number = chunk.first;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    calculate_line(plan, limits, rest.substr(0, end), number++, chunk);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  if (chunk.long_line_after) line_error(chunk.out, json_codec::kind::too_large, {}, too_long(limits), number);
  chunk.bytes.clear();
}

}  // namespace

BatchSplitter::BatchSplitter(const BatchPlan& plan, const Limits& limits, std::optional<std::uint64_t> content_length)
    : plan_(plan), limits_(limits), content_length_(content_length) {
  pending_.resize(capacity());
}

std::size_t BatchSplitter::capacity() const {
  if (plan_.kind == BatchKind::lines) return std::max(kChunkLineBytes, 2 * (limits_.max_line + 2));
  // Before the framing is known, room for the widest stride.
  return kChunkRecords * (framing_ ? io::stride_of(*framing_) : io::stride_of(io::Framing::crlf));
}

std::span<char> BatchSplitter::room() {
  if (pending_.size() < capacity()) pending_.resize(capacity());
  return {pending_.data() + filled_, pending_.size() - filled_};
}

void BatchSplitter::commit(std::size_t n) {
  received_ += n;
  if (discarding_) {
    // Inside a line over the cap: everything up to its newline goes.
    char* start = pending_.data() + filled_;
    char* newline = static_cast<char*>(std::memchr(start, '\n', n));
    if (newline == nullptr) return;
    const std::size_t kept = n - static_cast<std::size_t>(newline + 1 - start);
    std::memmove(start, newline + 1, kept);
    n = kept;
    discarding_ = false;
  }
  filled_ += n;
  // Lines go when a chunk's worth has come (the room is larger, for the
  // longest line); records when the room is full.
  if (filled_ == pending_.size() || (plan_.kind == BatchKind::lines && filled_ >= kChunkLineBytes)) cut(false);
}

void BatchSplitter::end() {
  ended_ = true;
  cut(true);
}

void BatchSplitter::flush() {
  if (!ready_ && filled_ > 0) cut(false);
}

Chunk BatchSplitter::take() {
  Chunk chunk = std::move(*ready_);
  ready_.reset();
  return chunk;
}

void BatchSplitter::cut(bool at_end) {
  if (plan_.kind == BatchKind::records) cut_records(at_end);
  else cut_lines(at_end);
}

void BatchSplitter::cut_records(bool at_end) {
  const std::string_view data(pending_.data(), filled_);
  Chunk chunk;
  chunk.first = next_first_;
  if (!framing_) {
    if (data.empty()) return;  // an empty body: no records, nothing to say
    try {
      if (content_length_) {
        io::FramingScan scan(*content_length_, plan_.framing);
        scan.feed(0, data);
        framing_ = scan.result(kBodyName);
      } else {
        framing_ = io::FramingScan::judge_stream(kBodyName, data, at_end, plan_.framing);
      }
    } catch (const io::InputError& e) {
      chunk.failure = records_error(e.what(), std::nullopt);
      pending_.clear();
      filled_ = 0;
      ready_ = std::move(chunk);
      return;
    }
  }
  chunk.framing = *framing_;
  const std::size_t stride = io::stride_of(*framing_);
  const std::size_t whole = filled_ / stride * stride;
  if (whole == 0 && !at_end) return;
  if (at_end && whole != filled_) {
    try {
      io::check_whole_records(kBodyName, received_, *framing_);
    } catch (const io::InputError& e) {
      chunk.failure = records_error(e.what(), received_ / stride + 1);
    }
  }
  if (whole == 0 && !chunk.failure) return;
  std::string carry = pending_.substr(whole, filled_ - whole);
  chunk.bytes = std::move(pending_);
  chunk.bytes.resize(whole);
  pending_ = std::move(carry);
  filled_ = pending_.size();
  next_first_ += whole / stride;
  ready_ = std::move(chunk);
}

void BatchSplitter::cut_lines(bool at_end) {
  const std::string_view data(pending_.data(), filled_);
  const std::size_t newline = data.rfind('\n');
  std::size_t whole = at_end ? filled_ : newline == std::string_view::npos ? 0 : newline + 1;
  Chunk chunk;
  chunk.first = next_first_;
  // A line over the cap is dropped up to its newline and answered with an
  // error. The cap does not count a "\r" before the newline, which may be
  // the next byte to come.
  if (!at_end && filled_ - whole > limits_.max_line + 1) {
    chunk.long_line_after = true;
    discarding_ = true;
  }
  if (whole == 0 && !chunk.long_line_after) return;
  const std::uint64_t lines = static_cast<std::uint64_t>(std::count(data.begin(), data.begin() + whole, '\n')) +
                              (whole > 0 && data[whole - 1] != '\n' ? 1 : 0);
  std::string carry = discarding_ ? std::string() : pending_.substr(whole, filled_ - whole);
  chunk.bytes = std::move(pending_);
  chunk.bytes.resize(whole);
  pending_ = std::move(carry);
  filled_ = pending_.size();
  next_first_ += lines + (chunk.long_line_after ? 1 : 0);
  ready_ = std::move(chunk);
}

void calculate_chunk(const BatchPlan& plan, const Limits& limits, Chunk& chunk) noexcept {
  try {
    if (plan.kind == BatchKind::records) calculate_records(plan, chunk);
    else calculate_lines(plan, limits, chunk);
  } catch (...) {
    // Only memory can run out here; the stream cannot go on.
    chunk.out.clear();
    chunk.failure = json_codec::error_object(kind::internal, {}, "the service could not finish this batch");
  }
}

}  // namespace vornax21::serve
