/*
 * Plans threads and chunk buffers together, since both draw on the same memory: a thread count is
 * tried against half of the room left with that many threads, and a default count shrinks until
 * its buffers fit.
 */
#include "batch/ring.hpp"

#include <algorithm>
#include <string>

#include "io/errors.hpp"
#include "io/system.hpp"

namespace vornax21::batch {

namespace {

std::uint64_t mebibytes(std::uint64_t bytes) { return (bytes + (1 << 20) - 1) >> 20; }

}  // namespace

Ring plan_ring(unsigned jobs, bool library, std::size_t chunk_records, std::uint64_t slot_bytes) {
  const io::MemoryRoom room = io::memory_room();
  const auto slots_for = [&](unsigned threads) -> std::size_t {
    const std::uint64_t fit = room.with_threads(threads) / 2 / slot_bytes;
    // With 4 threads, room for 7 buffers gives 7, room for 50 gives the cap of 10, and room for 4
    // gives 0, meaning it does not fit.
    return fit < threads + 1u ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(fit, 2 * threads + 2));
  };
  // Another library's routine runs on one thread unless --jobs says
  // otherwise: an old routine may keep its work area in its module.
  unsigned threads = jobs != 0 ? jobs : library ? 1u : std::min(io::core_count(), kMaxJobs);
  // Only a default count gives way; it stops at 1 even if that does not fit, and the error below
  // reports it.
  if (jobs == 0)
    while (threads > 1 && slots_for(threads) == 0) --threads;
  if (const std::size_t slots = slots_for(threads)) return {threads, slots};
  throw io::RunError("--chunk-records " + std::to_string(chunk_records) + ": " + std::to_string(threads + 1) +
                     " chunk buffers of " + std::to_string(mebibytes(slot_bytes)) + " MiB for " +
                     std::to_string(threads) + (threads == 1 ? " thread" : " threads") +
                     " need more than half of the " + std::to_string(room.with_threads(threads) >> 20) +
                     " MiB this process may use (bounded by " + room.limit(threads) +
                     "); give a smaller --chunk-records" + (jobs > 1 ? " or fewer --jobs" : ""));
}

}  // namespace vornax21::batch
