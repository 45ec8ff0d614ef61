#include "io/framing.hpp"

#include <algorithm>

namespace vornax21::io {

namespace {

std::string shown(std::string_view separator) { return separator == "\r\n" ? "\"\\r\\n\"" : "\"\\n\""; }

}  // namespace

std::string describe(Framing f) {
  if (f == Framing::empty) return "empty";
  if (f == Framing::fixed) return "500-byte records back to back";
  return "500-byte records each followed by " + shown(separator_of(f));
}

FramingScan::FramingScan(std::uint64_t size, Framing forced) : forced_(forced), empty_(size == 0) {
  const Framing order[] = {Framing::crlf, Framing::newline, Framing::fixed};
  for (std::size_t i = 0; i < candidates_.size(); ++i) candidates_[i].framing = order[i];
  for (Candidate& c : candidates_) {
    const std::uint64_t stride = stride_of(c.framing);
    if (size % stride == 0) continue;
    c.short_at = size - size % stride;
    c.why_short = "record " + std::to_string(size / stride + 1) + " at offset " + std::to_string(c.short_at) +
                  " is short: " + std::to_string(size % stride) + " of " + std::to_string(stride) + " bytes (" +
                  describe(c.framing) + ")";
  }
}

bool FramingScan::undecided() const {
  if (forced_ != Framing::detect || empty_) return false;
  const auto fitting = std::count_if(candidates_.begin(), candidates_.end(), [](const Candidate& c) { return c.fits(); });
  if (fitting != 0) return fitting > 1;
  // None fits: the refusal names the furthest place where one stops
  // fitting, which a separator not yet found wrong may still move.
  return std::any_of(candidates_.begin(), candidates_.end(), [](const Candidate& c) {
    return !separator_of(c.framing).empty() && c.separator_at == kNever;
  });
}

bool FramingScan::feed(std::uint64_t offset, std::string_view bytes) {
  const std::uint64_t end = offset + bytes.size();
  // Framings already too long or short for the input are scanned as well,
  // so that a refusal names the first offset at which none fits.
  for (Candidate& c : candidates_) {
    const std::string_view separator = separator_of(c.framing);
    if (c.separator_at != kNever || separator.empty()) continue;
    const std::uint64_t stride = stride_of(c.framing);
    // The first separator byte at or after `offset`.
    std::uint64_t p = offset % stride < kRecordSize ? offset - offset % stride + kRecordSize : offset;
    while (p < end) {
      const std::uint64_t in_record = p % stride;
      if (bytes[p - offset] != separator[in_record - kRecordSize]) {
        c.separator_at = p - in_record + kRecordSize;
        c.why_separator = "record " + std::to_string(p / stride + 1) + " at offset " +
                          std::to_string(p - in_record) + " is not followed by " + shown(separator) + " (" +
                          describe(c.framing) + ")";
        break;
      }
      p += in_record + 1 < stride ? 1 : kRecordSize + 1;
    }
  }
  return undecided();
}

Framing FramingScan::result(const std::string& name) const {
  if (empty_) return Framing::empty;
  if (forced_ != Framing::detect) return forced_;
  for (const Candidate& c : candidates_)
    if (c.fits()) return c.framing;
  // Every framing stopped fitting somewhere; the furthest is where none fits.
  // The others' reasons follow, since the file may have been meant as one
  // of them.
  std::array<const Candidate*, 3> order{&candidates_[0], &candidates_[1], &candidates_[2]};
  std::stable_sort(order.begin(), order.end(),
                   [](const Candidate* a, const Candidate* b) { return a->failed_at() > b->failed_at(); });
  std::string message = name + ": not a file of whole records: no framing fits at offset " +
                        std::to_string(order[0]->failed_at());
  for (const Candidate* c : order)
    message += (c == order[0] ? ": " : "; ") + c->why();
  throw InputError(message);
}

void FramingScan::check_fits(Framing f, const std::string& name) const {
  for (const Candidate& c : candidates_) {
    if (c.framing != f || c.fits()) continue;
    throw InputError(name + ": " + c.why());
  }
}

Framing FramingScan::judge_stream(const std::string& name, std::string_view head, bool whole, Framing forced) {
  if (whole && head.empty()) return Framing::empty;
  if (forced != Framing::detect) return forced;
  if (whole) {
    FramingScan scan(head.size(), Framing::detect);
    scan.feed(0, head);
    return scan.result(name);
  }
  // The boundaries the head holds decide; a head too short to hold one says
  // nothing, and the records are then taken as back to back.
  for (Framing f : {Framing::crlf, Framing::newline}) {
    const std::size_t stride = stride_of(f);
    if (head.size() < stride) continue;
    bool fits = true;
    for (std::size_t at = kRecordSize; fits && at + separator_of(f).size() <= head.size(); at += stride)
      fits = head.substr(at, separator_of(f).size()) == separator_of(f);
    if (fits) return f;
  }
  return Framing::fixed;
}

void check_whole_records(const std::string& name, std::uint64_t size, Framing framing) {
  const std::uint64_t stride = stride_of(framing);
  if (size % stride == 0) return;
  const std::uint64_t start = size - size % stride;
  throw InputError(name + ": record " + std::to_string(start / stride + 1) + " at offset " + std::to_string(start) +
                   " is short: " + std::to_string(size % stride) + " of " + std::to_string(stride) + " bytes (" +
                   describe(framing) + ")");
}

void check_separator(const std::string& name, const char* record, std::uint64_t index, Framing framing) {
  const std::string_view separator = separator_of(framing);
  if (separator.empty() || std::string_view(record + kRecordSize, separator.size()) == separator) return;
  throw InputError(name + ": record " + std::to_string(index + 1) + " at offset " +
                   std::to_string(index * stride_of(framing)) + " is not followed by " + shown(separator));
}

}  // namespace vornax21::io
