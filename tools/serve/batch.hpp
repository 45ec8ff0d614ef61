// /v1/batch apart from the network: the body is cut into chunks as it
// arrives (whole records, or whole lines), each chunk is calculated on any
// thread, and the chunks' results go out in the body's order. Memory stays
// bounded whatever the body's size: one chunk is filled at a time, and the
// HTTP layer limits the chunks in calculation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "batch/tally.hpp"
#include "serve/service.hpp"

namespace vornax21::serve {

// One piece of a batch body.
struct Chunk {
  std::uint64_t first = 1;  // the number of its first record or line, counted from 1
  std::string bytes;        // records: whole records, calculated in place; lines: whole lines
  bool long_line_after = false;  // lines: one more line, over the cap, followed these (and was dropped)
  io::Framing framing = io::Framing::fixed;  // records
  // What goes out for this chunk once calculated: the records' results, or
  // one result or error object per line.
  std::string out;
  batch::ReturnCodeTally tally;
  // Records: the stream cannot go on after this chunk's results (a record
  // without its separator, a short last record); its error object.
  std::optional<Json> failure;
};

class BatchSplitter {
 public:
  // Records per chunk, and the bytes of a chunk of lines.
  static constexpr std::size_t kChunkRecords = 1024;
  static constexpr std::size_t kChunkLineBytes = 256 * 1024;

  BatchSplitter(const BatchPlan& plan, const Limits& limits, std::optional<std::uint64_t> content_length);

  // Room for the next body bytes: write into it, then commit what was written.
  std::span<char> room();
  void commit(std::size_t n);
  // The body is complete.
  void end();
  // Cuts the chunk being filled at its last whole record or line, so that
  // what has arrived is calculated now (the client paused).
  void flush();

  // A chunk is ready to be taken.
  bool ready() const { return ready_.has_value(); }
  // Takes the next chunk, in the body's order.
  Chunk take();
  // The body has ended and every chunk was taken.
  bool done() const { return ended_ && !ready_; }
  bool ended() const { return ended_; }

 private:
  std::size_t capacity() const;
  void cut(bool at_end);
  void cut_records(bool at_end);
  void cut_lines(bool at_end);

  BatchPlan plan_;
  Limits limits_;
  std::optional<std::uint64_t> content_length_;
  std::optional<io::Framing> framing_;  // records: decided by the first chunk
  std::string pending_;                  // the chunk being filled
  std::size_t filled_ = 0;
  std::optional<Chunk> ready_;
  std::uint64_t next_first_ = 1;
  std::uint64_t received_ = 0;
  bool ended_ = false;
  bool discarding_ = false;  // lines: inside a line over the cap, up to its newline
};

// Calculates a chunk in place (records) or into `out` (lines). Thread-safe;
// never throws.
void calculate_chunk(const BatchPlan& plan, const Limits& limits, Chunk& chunk) noexcept;

}  // namespace vornax21::serve
