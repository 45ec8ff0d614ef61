// The ordered pipeline of batch: chunks of work through a pool of threads,
// handed out in input order, worked in any order and drained in input order
// by the calling thread through a ring of buffers, so that a run of any
// length takes the memory of the ring alone and its results come out in
// the order of its input.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vornax21::batch {

// Chunks of work through `jobs` threads, handed out in order, finished in
// any order and drained by the calling thread in order, through a ring of
// `ring` payloads. `fill(chunk, payload, input_lock)` is called with the
// input lock held (it may let it go once the input's order no longer
// matters) and returns true for the last chunk; `work(payload)` runs without
// a lock; `drain(payload)` runs on the calling thread, in chunk order. What
// fill or work throws is thrown when its chunk's turn to be drained comes,
// so that the first fault in input order is the one reported; nothing after
// it is handed out, and the pipeline stops.
template <class Payload, class Fill, class Work, class Drain>
void run_ordered(unsigned jobs, std::size_t ring, const Payload& prototype, Fill fill, Work work, Drain drain) {
  struct Slot {
    Payload payload;
    std::size_t chunk = 0;
    std::exception_ptr error;
    bool ready = false;  // worked, waiting to be drained
    bool free = true;
  };
  std::vector<Slot> slots(ring, Slot{prototype, 0, nullptr, false, true});

  std::mutex mutex;  // the slots' flags, chunks_total, failure, stop
  std::condition_variable changed;
  std::mutex input_mutex;  // next_chunk, input_done and the input itself
  std::size_t next_chunk = 0;
  bool input_done = false;
  std::size_t chunks_total = SIZE_MAX;
  std::exception_ptr failure;
  bool stop = false;
  const auto fail = [&](std::exception_ptr e) {
    std::lock_guard lock(mutex);
    if (!failure) failure = e;
    stop = true;
    changed.notify_all();
  };

  const auto worker = [&] {
    try {
      for (;;) {
        std::unique_lock input_lock(input_mutex);
        if (input_done) return;
        const std::size_t chunk = next_chunk++;
        Slot& slot = slots[chunk % slots.size()];
        {
          // The slot's previous chunk was handed out earlier, so it gets
          // drained without this thread: waiting here holding the input
          // lock keeps the chunks in order.
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return slot.free || stop; });
          if (stop) return;
          slot.free = false;
        }
        std::exception_ptr error;
        bool last = true;
        try {
          last = fill(chunk, slot.payload, input_lock);
        } catch (...) {
          error = std::current_exception();
        }
        // Nothing after the last chunk, or after a fault, is handed out.
        if (last || error) {
          if (!input_lock.owns_lock()) input_lock.lock();
          input_done = true;
        }
        if (input_lock.owns_lock()) input_lock.unlock();
        if (!error) {
          try {
            work(slot.payload);
          } catch (...) {
            error = std::current_exception();
            std::lock_guard done(input_mutex);
            input_done = true;
          }
        }
        std::lock_guard lock(mutex);
        slot.chunk = chunk;
        slot.error = error;
        slot.ready = true;
        if (last || error) chunks_total = std::min(chunks_total, chunk + 1);
        changed.notify_all();
      }
    } catch (...) {
      fail(std::current_exception());
    }
  };

  std::vector<std::thread> threads;
  for (unsigned i = 0; i < jobs; ++i) threads.emplace_back(worker);
  try {
    for (std::size_t chunk = 0;; ++chunk) {
      Slot& slot = slots[chunk % slots.size()];
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return (slot.ready && slot.chunk == chunk) || stop || chunk >= chunks_total; });
        if (stop || chunk >= chunks_total) break;
      }
      if (slot.error) std::rethrow_exception(slot.error);
      drain(slot.payload);
      std::lock_guard lock(mutex);
      slot.ready = false;
      slot.free = true;
      changed.notify_all();
    }
  } catch (...) {
    fail(std::current_exception());
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
    changed.notify_all();
  }
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vornax21::batch
