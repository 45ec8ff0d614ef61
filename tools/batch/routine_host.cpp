// What the host of another library's routine and its child share on every
// system (routine_host.hpp): the messages on the channel, the guard bytes,
// the routine's output on stderr and the words for every fault.
#include "batch/routine_host.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "io/files.hpp"

namespace vornax21::batch {

namespace {

using namespace routine_channel;

// Copied rather than read through a cast pointer, because the length in the hello message starts
// at its second byte and need not be aligned.
std::uint32_t get32(const char* at) {
  std::uint32_t v = 0;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Both tables are indexed by Shared::which and by the block number in GuardedRecords, so the three
// must keep the same order.
const char* const kRecordNames[] = {"CalcRecord", "VersionBlock", "AdjustmentBlock"};
constexpr std::size_t kRecordSizes[] = {kCalc, kVersion, kAdjustment};

}  // namespace

// ---------------------------------------------------------------- the routine's output

void RoutineOutput::take(const char* bytes, std::size_t size) {
  // A read from the pipe may end in the middle of a line, so the unfinished tail stays in pending_
  // until the next call or flush().
  pending_.append(bytes, size);
  std::size_t begin = 0;
  for (;;) {
    const std::size_t newline = pending_.find('\n', begin);
    // A line of 5000 bytes fails this test and goes out as a piece of 4096, after which its
    // remaining 904 bytes pass it and are shown as a line.
    if (newline != std::string::npos && newline - begin <= kLongestLine) {
      show(pending_.data() + begin, newline - begin);
      begin = newline + 1;
    } else if (pending_.size() - begin >= kLongestLine) {
      show(pending_.data() + begin, kLongestLine);
      begin += kLongestLine;
    } else {
      break;
    }
  }
  pending_.erase(0, begin);
}

// Clearing pending_ lets the paths that end a host flush more than once without showing the tail
// twice.
void RoutineOutput::flush() {
  if (!pending_.empty()) show(pending_.data(), pending_.size());
  pending_.clear();
}

void RoutineOutput::show(const char* bytes, std::size_t size) {
  // Every routine's lines go out whole, one at a time; on a terminal over
  // the progress bar, which is drawn again at its next update.
  static std::mutex shown;
  if (size > 0 && bytes[size - 1] == '\r') --size;
  std::string line = io::stderr_is_terminal() ? "\r\033[K" : "";
  line += label_;
  line += ' ';
  line.append(bytes, size);
  line += '\n';
  std::lock_guard lock(shown);
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cerr.flush();
}

// ---------------------------------------------------------------- the host

RoutineHost::RoutineHost(const std::string& library, const std::string& label, std::chrono::seconds timeout)
    : library_(library), timeout_(timeout), within_(timeout), output_(label) {
  // The process writes to output_, which is declared before process_ and so is built before it and
  // destroyed after it.
  process_ = std::make_unique<RoutineProcess>(library, output_);
}

void RoutineHost::ready() {
  char hello[5];
  RoutineProcess::Got got = process_->receive(hello, sizeof hello, within_);
  std::string why;
  if (got == RoutineProcess::Got::all && hello[0] != kReady) {
    // The length comes from the child, so it is capped before it sizes the buffer.
    why.resize(std::min<std::size_t>(get32(hello + 1), kMaxReason));
    got = process_->receive(why.data(), why.size(), within_);
  }
  if (got == RoutineProcess::Got::all && hello[0] == kReady) return;
  // From here each path throws; a spent host makes finish() return at once and exchange() refuse
  // to run.
  spent_ = true;
  if (got == RoutineProcess::Got::late) {
    process_->stop();
    output_.flush();
    throw io::RunError(library_ + ": the library did not finish loading within " + seconds(timeout_) +
                   " (--call-timeout), so its process was killed");
  }
  // The child has refused or closed its end, so it is given time to end by itself: its last output
  // is shown before the error, and its ending supplies the words when no whole reason arrived.
  const RoutineProcess::Ending ending = process_->end(within_);
  output_.flush();
  if (got == RoutineProcess::Got::all) throw io::RunError(library_ + ": " + why);
  throw io::RunError(library_ + ": the library " + ending.how + " while it was being loaded, before the first record");
}

RoutineHost::~RoutineHost() {
  if (process_) process_->stop();
  output_.flush();
}

// For a child that may still be running, which is killed without being asked to end; when the
// channel itself fails, exchange() uses end() instead to learn how the child went.
void RoutineHost::fault(std::size_t index, const std::string& what) {
  spent_ = true;
  process_->stop();
  output_.flush();
  throw RoutineFault(index, "VORNAX21 " + what);
}

// The count must be from 1 to kBatch: in_progress() subtracts 1 from it, and serve() exits with
// status 2 on any other count.
void RoutineHost::exchange(std::size_t count) {
  using Clock = std::chrono::steady_clock;
  if (spent_) throw std::logic_error(library_ + ": the routine's process was used after it failed");
  Shared& shared = process_->shared();
  // These fields are reset before kGo is sent, since the child reads them only after that byte and
  // sets an outcome only for a bad call; values left from the last batch would be mistaken for
  // this one's.
  shared.count = static_cast<std::uint32_t>(count);
  shared.done = 0;
  shared.outcome = kReturned;
  shared.begun.store(0);
  // The call in progress, from what the child says (0 before the first).
  const auto in_progress = [&] {
    const std::uint32_t begun = shared.begun.load();
    // A begun of 3 means index 2. The routine could have overwritten the shared memory, so the
    // index is kept within the batch.
    return begun == 0 ? 0 : std::min<std::size_t>(begun - 1, count - 1);
  };
  const auto ended = [&] {
    const std::size_t k = in_progress();
    spent_ = true;
    const RoutineProcess::Ending ending = process_->end(within_);
    output_.flush();
    throw RoutineFault(k, "VORNAX21 " + ending.how + " during the call");
  };
  if (!process_->send(&kGo, 1, within_)) ended();
  // A call that began when the host last looked may have begun as late as
  // then: the deadline counts from there, and is seen a slice late at most.
  const auto slice = std::max(within_ / 20, std::chrono::milliseconds(10));
  // The clock restarts whenever begun changes, so the timeout bounds one call and not the batch:
  // 256 calls of 1 second each pass under a timeout of 60 seconds.
  std::uint32_t seen = 0;
  auto since = Clock::now();
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(since + timeout_ - Clock::now());
    char done = 0;
    // Waiting a slice at a time lets begun be checked in between: 60 seconds gives slices of 3
    // seconds, 1 second gives 50 ms. The time left can be negative here, hence the lower bound of
    // 0.
    const RoutineProcess::Got got = process_->receive(&done, 1, std::clamp(left, std::chrono::milliseconds(0), slice));
    if (got == RoutineProcess::Got::all && done == kDone) break;
    // Besides a closed channel, this also catches a byte other than kDone.
    if (got != RoutineProcess::Got::late) ended();
    // Progress is checked before the deadline, so a call that has just begun is not blamed for the
    // time of the one before it.
    if (const std::uint32_t begun = shared.begun.load(); begun != seen) {
      seen = begun;
      since = Clock::now();
    } else if (Clock::now() - since >= timeout_) {
      fault(in_progress(), "did not return within " + seconds(timeout_) + " (--call-timeout), so its process was killed");
    }
  }
  // When short of count, this is also the index of the call that failed, as serve() stops there.
  const std::size_t done = std::min<std::size_t>(shared.done, count);
  if (done == count) return;
  if (shared.outcome == kOverran) {
    // Capped so that a damaged value cannot index past the two tables.
    const unsigned which = std::min<unsigned>(shared.which, 2);
    fault(done, "wrote past the end of its " + std::string(kRecordNames[which]) + " of " +
                    std::to_string(kRecordSizes[which]) + " bytes (guard bytes " + std::to_string(shared.first) + " to " +
                    std::to_string(shared.last) + " from its start changed)");
  }
  if (shared.outcome == kResult)
    fault(done, "returned " + std::to_string(shared.result) + " as its function result, not 0");
  fault(done, "left its calls unfinished without saying why");
}

// 600 requests go as batches of 256, 256 and 88; a count of 0 exchanges nothing. Results are taken
// only after a whole batch succeeds, so a fault leaves its own batch's records as they were, while
// earlier batches are already replaced.
template <class Put, class Take>
void RoutineHost::in_batches(std::size_t count, Put put, Take take) {
  Shared& shared = process_->shared();
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(kBatch, count - done);
    for (std::size_t k = 0; k < n; ++k) put(done + k, shared.requests[k]);
    try {
      exchange(n);
    } catch (const RoutineFault& f) {
      // The index from exchange() counts within its batch: index 5 of the second batch becomes
      // 261.
      throw RoutineFault(done + f.index(), f.what());
    }
    for (std::size_t k = 0; k < n; ++k) take(done + k, shared.requests[k]);
    done += n;
  }
}

void RoutineHost::calculate(char* records, std::size_t count, std::size_t stride,
                            const VORNAX21_AdjustmentBlock& adjustment) {
  in_batches(
      count,
      [&](std::size_t i, char* request) {
        // The order CalcRecord, VersionBlock, AdjustmentBlock is the one GuardedRecords::put() and
        // serve() rely on. Only kCalc bytes per stride are read or written back, so anything
        // between records is untouched.
        std::memcpy(request, records + i * stride, kCalc);
        std::memset(request + kCalc, ' ', kVersion);
        std::memcpy(request + kCalc + kVersion, &adjustment, kAdjustment);
      },
      [&](std::size_t i, const char* request) { std::memcpy(records + i * stride, request, kCalc); });
}

void RoutineHost::call(const LineRequests& requests) {
  in_batches(
      requests.size(),
      [&](std::size_t i, char* request) {
        const Request& r = *requests[i].first;
        std::memcpy(request, &r.calc, kCalc);
        std::memcpy(request + kCalc, &r.version, kVersion);
        std::memcpy(request + kCalc + kVersion, &r.adjustment, kAdjustment);
      },
      [&](std::size_t i, const char* request) {
        // The results go through the pointer into the caller's Request; its AdjustmentBlock is
        // input only and is not copied back.
        Request& r = *requests[i].first;
        std::memcpy(&r.calc, request, kCalc);
        std::memcpy(&r.version, request + kCalc, kVersion);
      });
}

void RoutineHost::finish() {
  if (spent_) return;
  spent_ = true;
  // Closing the channel makes the child's next read fail, so serve() returns 0, the status that
  // counts as clean.
  const RoutineProcess::Ending ending = process_->end(within_);
  output_.flush();
  if (!ending.clean)
    throw io::RunError(library_ + ": after the last record, as the library was unloaded, the routine " + ending.how +
                   "; no output was written");
}

// ---------------------------------------------------------------- the child

namespace routine_channel {

std::string seconds(std::chrono::seconds s) {
  return std::to_string(s.count()) + (s.count() == 1 ? " second" : " seconds");
}

std::string not_ended_within(std::chrono::milliseconds within) {
  return "did not end within " + seconds(std::chrono::duration_cast<std::chrono::seconds>(within)) +
         " (--call-timeout) and its process was stopped";
}

GuardedRecords::GuardedRecords(char* base, std::size_t page) : base_(base), page_(page), pattern_(page) {
  // Bytes that change along the page, so that no one value written over
  // them goes unseen.
  for (std::size_t i = 0; i < page; ++i) pattern_[i] = static_cast<char>((i * 167 + 91) & 0xFF);
  // Filled once for all calls: put() writes only the record at the start of each page, and a
  // changed guard ends the child, so each call starts with the guards intact.
  for (int k = 0; k < 3; ++k) std::memcpy(block(k), pattern_.data(), page_);
}

void GuardedRecords::put(const char* request) {
  std::memcpy(block(0), request, kCalc);
  std::memcpy(block(1), request + kCalc, kVersion);
  std::memcpy(block(2), request + kCalc + kVersion, kAdjustment);
}

// For a record of 500 bytes whose first four guard bytes changed, first is 500 and last is 503.
// The two scans need no bounds, because memcmp has already found a difference.
bool GuardedRecords::overran(unsigned& which, std::size_t& first, std::size_t& last) const {
  for (unsigned k = 0; k < 3; ++k) {
    const std::size_t size = kRecordSizes[k];
    const char* guard = block(static_cast<int>(k)) + size;
    const char* pattern = pattern_.data() + size;
    if (std::memcmp(guard, pattern, page_ - size) == 0) continue;
    std::size_t i = 0, j = page_ - size;
    while (guard[i] == pattern[i]) ++i;
    while (guard[j - 1] == pattern[j - 1]) --j;
    which = k;
    first = size + i;
    last = size + j - 1;
    return true;
  }
  return false;
}

// With kReady the reason must be empty: ready() reads only the five bytes of the head, and
// anything after them would be taken for the answer to the first batch.
bool say_hello(ChildChannel& channel, Hello hello, const std::string& why) {
  char head[5] = {static_cast<char>(hello)};
  const std::uint32_t size = static_cast<std::uint32_t>(std::min(why.size(), kMaxReason));
  std::memcpy(head + 1, &size, sizeof size);
  return channel.write(head, sizeof head) && channel.write(why.data(), size);
}

int serve(ChildChannel& channel, Shared& shared, Entry entry, GuardedRecords& records) {
  for (;;) {
    char go = 0;
    if (!channel.read(&go, 1)) return 0;  // the host is done
    const std::uint32_t count = shared.count;
    if (go != kGo || count == 0 || count > kBatch) return 2;
    bool overran = false;
    std::uint32_t k = 0;
    for (; k < count; ++k) {
      char* request = shared.requests[k];
      records.put(request);
      // Stored just before the call, so that if the routine crashes or hangs the host can tell
      // which request it was in.
      shared.begun.store(k + 1);
      const std::int32_t result = entry(records.calc(), records.version(), records.adjustment());
      unsigned which = 0;
      std::size_t first = 0, last = 0;
      // Checked before the function result, so an overrun is reported whatever the routine
      // returned, and none of that call's records are copied back.
      if (records.overran(which, first, last)) {
        overran = true;
        shared.outcome = kOverran;
        shared.which = static_cast<std::uint8_t>(which);
        shared.first = static_cast<std::uint16_t>(first);
        shared.last = static_cast<std::uint16_t>(last);
        break;
      }
      std::memcpy(request, records.calc(), kCalc);
      std::memcpy(request + kCalc, records.version(), kVersion);
      if (result != 0) {
        shared.outcome = kResult;
        shared.result = result;
        break;
      }
    }
    // Either the full count or the index of the failed call. It is written before kDone, because
    // the host reads these fields once that byte arrives, and kDone goes out before the exit below
    // so that an overrun is not seen as a mere ending.
    shared.done = k;
    if (!channel.write(&kDone, 1)) return 0;
    // The routine's memory is no longer to be trusted: nothing of it runs
    // again, its destructors included.
    if (overran) std::_Exit(3);
  }
}

}  // namespace routine_channel

}  // namespace vornax21::batch
