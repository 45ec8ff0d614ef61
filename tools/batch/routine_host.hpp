// Another library's VORNAX21 (an old routine, another build of this one),
// run in a process of its own and called over a channel.
//
// The routine is never loaded into the command line's own process: its
// constructors could print into the results, and an exit, a crash or a
// write past its records would end or corrupt the run. A RoutineHost starts
// the command line's own executable again as a child (`vornax21
// __routine-host ...`, never typed by a user), which loads the library
// once, refuses a VORNAX21 that is not code, and calls it on the requests
// sent to it, in the order they come.
//
// In the child each of the three records lies at the start of a page of
// its own, the rest of the page filled with guard bytes and the page
// followed by one that may not be touched: a write past a record changes a
// guard byte (found after the call and reported) or faults (a crash,
// reported). The child's standard input is empty; its standard output and
// error go to a pipe that the host reads while it waits, each line shown on
// the command line's stderr as the routine's ("[old.so] text"), never among
// the results.
//
// The operating system's calls are in routine_process.cpp (Linux) and
// routine_process_windows.cpp; routine_host.cpp holds what both share: the
// messages on the channel, the guard bytes and the faults' words.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/errors.hpp"
#include "vornax21.hpp"

namespace vornax21::batch {

// The hidden subcommand that makes the executable a routine's child.
inline constexpr const char* kRoutineHostCommand = "__routine-host";

// The child's side: `vornax21 __routine-host ...` as the host starts it.
// Returns the child's exit status.
int run_routine_host(int argc, char** argv);

// A call of the routine that did not end as a call must: `index` is the
// request's place in what was handed over (from 0), what() says what
// happened ("crashed during the call (signal 11, Segmentation fault)").
class RoutineFault : public io::RunError {
 public:
  RoutineFault(std::size_t index, const std::string& what) : io::RunError(what), index_(index) {}
  std::size_t index() const { return index_; }

 private:
  std::size_t index_;
};

// The lines the routine writes, each shown on stderr after `label`. Lines
// longer than kLongestLine are shown in pieces; a line left unfinished when
// the routine's process ends is shown as it is.
class RoutineOutput {
 public:
  static constexpr std::size_t kLongestLine = 4096;
  explicit RoutineOutput(std::string label) : label_(std::move(label)) {}
  void take(const char* bytes, std::size_t size);
  void flush();

 private:
  void show(const char* bytes, std::size_t size);
  std::string label_;
  std::string pending_;
};

namespace routine_channel {
class RoutineProcess;
}

// Requests of JSON lines, each with its line number.
using LineRequests = std::vector<std::pair<Request*, std::uint64_t>>;

class RoutineHost {
 public:
  // Starts the child, which loads `library`; `timeout` is the longest a
  // call may take. RunError when the child cannot be started.
  RoutineHost(const std::string& library, const std::string& label, std::chrono::seconds timeout);
  ~RoutineHost();
  RoutineHost(const RoutineHost&) = delete;
  RoutineHost& operator=(const RoutineHost&) = delete;

  // Waits, at most the timeout, until the child has loaded the library and
  // found its VORNAX21. RunError naming the library when it cannot be
  // loaded, exports no VORNAX21, has a VORNAX21 that is not a function, or
  // ends, crashes or hangs while it is being loaded.
  void ready();

  // Calls the routine on `count` CalcRecords (record k at records + k *
  // stride), in order, each with a VersionBlock of spaces and `adjustment`;
  // each CalcRecord is replaced by the routine's. RoutineFault naming the
  // first record whose call did not return 0 normally; the host is then
  // spent.
  void calculate(char* records, std::size_t count, std::size_t stride, const VORNAX21_AdjustmentBlock& adjustment);
  // Calls the routine on each request in order: the CalcRecord and
  // VersionBlock of each are replaced by the routine's. RoutineFault with
  // the index of the request as above.
  void call(const LineRequests& requests);
  // After the last call: lets the child end and checks that it ended well
  // (a routine may still crash in its destructors). RunError if not.
  void finish();

 private:
  // Hands over the `count` requests put in the shared memory and waits
  // until they are done; RoutineFault for the first that did not end well.
  void exchange(std::size_t count);
  // `count` requests through the shared memory, kBatch at a time: put(i,
  // slot) writes request i into its slot, take(i, slot) reads its results
  // back; a RoutineFault carries the index among all `count`.
  template <class Put, class Take>
  void in_batches(std::size_t count, Put put, Take take);
  [[noreturn]] void fault(std::size_t index, const std::string& what);

  std::string library_;
  std::chrono::seconds timeout_;
  std::chrono::milliseconds within_;  // timeout_, as the process's waits take it
  RoutineOutput output_;
  std::unique_ptr<routine_channel::RoutineProcess> process_;
  bool spent_ = false;
};

// ---------------------------------------------------------------- inside

// What the host and its child say to each other, and what each side needs
// from the operating system. Not for other users.
namespace routine_channel {

inline constexpr std::size_t kCalc = sizeof(VORNAX21_CalcRecord);
inline constexpr std::size_t kVersion = sizeof(VORNAX21_VersionBlock);
inline constexpr std::size_t kAdjustment = sizeof(VORNAX21_AdjustmentBlock);
// A request as handed over: its three records back to back.
inline constexpr std::size_t kRequest = kCalc + kVersion + kAdjustment;
// The most requests handed over at once.
inline constexpr std::size_t kBatch = 256;

// The memory the host and its child share. The host puts a batch of
// requests there and sends kGo on the channel; the child calls the routine
// on each in turn, puts each request's CalcRecord and VersionBlock back in
// its place, and sends kDone once the batch is done or a call did not end
// well. Nothing in it is taken on trust by the host.
struct Shared {
  // 1 + the index of the call that has begun (0: none yet): the host sees
  // that the routine goes on, and which call it is in.
  std::atomic<std::uint32_t> begun;
  std::uint32_t count;  // requests in the batch
  std::uint32_t done;   // calls that ended well; the one at `done`, if any, did not:
  std::uint8_t outcome;  // Outcome
  std::uint8_t which;    // kOverran: the record (0 CalcRecord, 1 VersionBlock, 2 AdjustmentBlock)
  std::uint16_t first, last;  // kOverran: the first and last guard byte changed, from the record's start
  std::int32_t result;        // kResult: the function result
  char requests[kBatch][kRequest];
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
enum Outcome : std::uint8_t { kReturned = 0, kOverran = 1, kResult = 2 };
// The messages on the channel: one byte each, besides the child's first,
// which is kReady, or kRefused with a 4-byte length and the reason.
inline constexpr char kGo = 'G', kDone = 'D';
enum Hello : unsigned char { kReady = 0, kRefused = 1 };
inline constexpr std::size_t kMaxReason = 4096;  // the bytes of a reason that are sent and read

using Entry = int32_t(VORNAX21_CALL*)(VORNAX21_CalcRecord*, VORNAX21_VersionBlock*, const VORNAX21_AdjustmentBlock*);

// The child's end of its channel (routine_process*.cpp).
class ChildChannel {
 public:
  virtual ~ChildChannel() = default;
  // Exactly `size` bytes; false at the end of the channel.
  virtual bool read(void* data, std::size_t size) = 0;
  // All of them; false when the host is gone.
  virtual bool write(const void* data, std::size_t size) = 0;
};

// The three records' pages in the child: `base` holds seven pages of
// `page` bytes, the first, third, fifth and seventh of which may not be
// touched (the system's part).
class GuardedRecords {
 public:
  // The pages the records live in, `base` onwards: guard, CalcRecord,
  // guard, VersionBlock, guard, AdjustmentBlock, guard. The guard pages
  // are made inaccessible by the platform before the records are put.
  static constexpr int kPages = 7;
  static constexpr bool is_guard(int page) { return page % 2 == 0; }
  GuardedRecords(char* base, std::size_t page);
  VORNAX21_CalcRecord* calc() { return reinterpret_cast<VORNAX21_CalcRecord*>(block(0)); }
  VORNAX21_VersionBlock* version() { return reinterpret_cast<VORNAX21_VersionBlock*>(block(1)); }
  const VORNAX21_AdjustmentBlock* adjustment() { return reinterpret_cast<const VORNAX21_AdjustmentBlock*>(block(2)); }
  // One request's records in place (`request` as handed over).
  void put(const char* request);
  // The first record whose guard bytes changed, with the first and last
  // changed byte's offset from the record's start; false if none.
  bool overran(unsigned& which, std::size_t& first, std::size_t& last) const;

 private:
  char* block(int k) const { return base_ + (2 * k + 1) * page_; }
  char* base_;
  std::size_t page_;
  std::vector<char> pattern_;  // what the guard bytes of a page hold
};

// The child's work once the library is loaded: every batch the host hands
// over, until it closes the channel (exit status 0).
int serve(ChildChannel& channel, Shared& shared, Entry entry, GuardedRecords& records);

// The ready or refused message.
bool say_hello(ChildChannel& channel, Hello hello, const std::string& why);

// What the child says, on either platform, when it cannot serve: the
// platform's own reason follows a message that ends in ": ".
namespace child_says {
inline constexpr std::string_view kNotByHand = " is started by batch --library, not by hand";
inline constexpr std::string_view kCannotLoad = "cannot load the library: ";
inline constexpr std::string_view kNoEntry = "the library exports no VORNAX21";
inline constexpr std::string_view kNotCode = "the library's VORNAX21 is not a function: it names data, not code";
inline constexpr std::string_view kCannotMapShared = "cannot map the memory shared with the command line: ";
inline constexpr std::string_view kCannotGuard = "cannot protect the records' guard pages: ";
}  // namespace child_says

// How a number of seconds reads in messages: "1 second", "60 seconds".
std::string seconds(std::chrono::seconds s);

// Why a child that was told to end did not, within `within` (--call-timeout).
std::string not_ended_within(std::chrono::milliseconds within);

// The host's side: the child process, its channel and its output.
class RoutineProcess {
 public:
  // Starts `vornax21 __routine-host` for `library`; its output goes to
  // `output` whenever the host waits on the child. RunError when it cannot.
  RoutineProcess(const std::string& library, RoutineOutput& output);
  // Stops the child if it still runs.
  ~RoutineProcess();
  RoutineProcess(const RoutineProcess&) = delete;
  RoutineProcess& operator=(const RoutineProcess&) = delete;

  // All of `data` to the child within `within`; false when the child is
  // gone or does not take it.
  bool send(const void* data, std::size_t size, std::chrono::milliseconds within);
  enum class Got { all, ended, late };
  // Exactly `size` bytes from the child, or `ended` when its end of the
  // channel closed first, or `late` when `within` passed first.
  Got receive(void* data, std::size_t size, std::chrono::milliseconds within);
  // How the child ended: `clean` for exit status 0; `how` in words ("ended
  // its process with exit status 3", "crashed (signal 6, Aborted)").
  struct Ending {
    bool clean;
    std::string how;
  };
  // Closes the channel, waits at most `within` for the child to end
  // (stopping it then) while its output is shown, and says how it ended.
  Ending end(std::chrono::milliseconds within);
  // Stops the child at once.
  void stop();
  // The memory shared with the child.
  Shared& shared();

 private:
  struct System;
  std::unique_ptr<System> system_;
};

}  // namespace routine_channel

}  // namespace vornax21::batch
