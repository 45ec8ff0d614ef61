// The ring of batch's pipeline: how many threads run and how many chunk
// buffers they share, planned before the first record from the memory the
// process may use, and the bounds of a run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornax21::batch {

// The most threads a run takes: far above the cores of today's machines,
// and a bound on what a run reserves for them.
inline constexpr unsigned kMaxJobs = 256;
// The most records a chunk of batch holds: 500 MiB of records.
inline constexpr std::size_t kMaxChunkRecords = std::size_t{1} << 20;

struct Ring {
  unsigned threads;
  std::size_t slots;
};

// The ring for chunks of `slot_bytes` at most: 2 x threads + 2 buffers, and
// at least threads + 1, within half of the memory the process may use.
// `jobs` is the thread count asked for (--jobs), 0 for the default: every
// core, or one for another library's routine (`library`), giving way to the
// memory. A chunk size (`chunk_records`, --chunk-records) that does not fit
// with the threads asked for (or with one) is refused: RunError.
Ring plan_ring(unsigned jobs, bool library, std::size_t chunk_records, std::uint64_t slot_bytes);

}  // namespace vornax21::batch
