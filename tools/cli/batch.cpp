// batch: every record of a file through the calculation, in order, on all
// cores, in constant memory.
//
// Records go through in chunks. A chunk's bytes are copied into one of a ring
// of buffers, calculated there in place by VORNAX21_batch (the stride skips
// the newlines of newline framing) and written out in input order by the
// main thread, which also keeps the summary and the progress bar. A file is
// read through a memory map, a stream with read().
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "amount_sums.hpp"
#include "batch_library.hpp"
#include "commands.hpp"
#include "decimal/decimal.hpp"
#include "report.hpp"

namespace vornax21::cli {

namespace {

using Clock = std::chrono::steady_clock;
using json_codec::Json;
namespace calc_layout = vornax21::layout::calc_record;

// ---------------------------------------------------------------- summary

// Records and the sum of total_amount (in cents) per return code. Codes are
// two digits; anything else is counted under "??".
struct Tally {
  std::uint64_t records = 0;
  decimal::wide total = 0;
};

struct Summary {
  static constexpr std::size_t kOther = 100;
  std::array<Tally, kOther + 1> by_code{};
  std::optional<AmountSums> amounts;  // every amount field's sum, for --html
  std::uint64_t calls_not_zero = 0;   // calls of a --library routine that returned other than 0

  void add(const char* record) {
    const char* rc = record + calc_layout::return_code.offset;
    const bool digits = rc[0] >= '0' && rc[0] <= '9' && rc[1] >= '0' && rc[1] <= '9';
    Tally& t = by_code[digits ? static_cast<std::size_t>((rc[0] - '0') * 10 + (rc[1] - '0')) : kOther];
    ++t.records;
    const auto* amount = reinterpret_cast<const unsigned char*>(record + calc_layout::total_amount.offset);
    if (decimal::is_numeric(amount, calc_layout::total_amount.width))
      t.total += decimal::digits_value(amount, calc_layout::total_amount.width);
    if (amounts) amounts->add(record);
  }
  void merge(const Summary& other) {
    for (std::size_t i = 0; i < by_code.size(); ++i) {
      by_code[i].records += other.by_code[i].records;
      by_code[i].total += other.by_code[i].total;
    }
    if (amounts && other.amounts) amounts->merge(*other.amounts);
    calls_not_zero += other.calls_not_zero;
  }
  std::uint64_t records() const {
    std::uint64_t n = 0;
    for (const Tally& t : by_code) n += t.records;
    return n;
  }
};

std::string code_of(std::size_t i) {
  return i == Summary::kOther ? "??" : std::string{static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
}

// "12.345" seconds from microseconds, and records per second, in integers.
std::string seconds_text(std::uint64_t us) { return decimal::to_string({static_cast<decimal::wide>(us / 1000), 3}); }
std::uint64_t per_second(std::uint64_t records, std::uint64_t us) { return us == 0 ? 0 : records * 1000000 / us; }

Json summary_json(const Summary& s, std::uint64_t us) {
  Json codes = Json::array();
  for (std::size_t i = 0; i < s.by_code.size(); ++i) {
    const Tally& t = s.by_code[i];
    if (t.records == 0) continue;
    codes.push_back({{"return_code", code_of(i)},
                     {"meaning", std::string(return_code_meaning(code_of(i)))},
                     {"records", t.records},
                     {"total_amount", decimal::to_string({t.total, calc_layout::total_amount.scale})}});
  }
  return {{"records", s.records()}, {"return_codes", codes}, {"elapsed_seconds", seconds_text(us)},
          {"records_per_second", per_second(s.records(), us)}};
}

std::string summary_text(const Json& j) {
  std::ostringstream out;
  out << "records: " << j["records"].get<std::uint64_t>() << "\n";
  for (const Json& c : j["return_codes"]) {
    std::string count = std::to_string(c["records"].get<std::uint64_t>());
    std::string total = c["total_amount"];
    out << "  " << c["return_code"].get<std::string>() << std::string(count.size() < 12 ? 12 - count.size() : 1, ' ')
        << count << std::string(total.size() < 18 ? 18 - total.size() : 1, ' ') << total << "  "
        << c["meaning"].get<std::string>() << "\n";
  }
  out << "elapsed " << j["elapsed_seconds"].get<std::string>() << " s, " << j["records_per_second"].get<std::uint64_t>()
      << " records/s\n";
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

// ---------------------------------------------------------------- input

// The records to calculate: a memory-mapped file, or a stream read in order.
class Input {
 public:
  static constexpr std::size_t kStreamHead = 64 * 1024;  // what a stream's framing is judged on

  Input(const std::string& path, Framing forced) : name_(path == "-" ? "stdin" : path) {
    if (path == "-") {
      fd_ = STDIN_FILENO;
    } else {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) throw InputError(path + ": cannot open: " + std::strerror(errno));
      owned_ = true;
    }
    struct stat st{};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
      is_file_ = true;
      size_ = static_cast<std::size_t>(st.st_size);
      if (size_ > 0) {
        void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (map == MAP_FAILED) throw InputError(name_ + ": cannot map: " + std::strerror(errno));
        map_ = static_cast<const char*>(map);
        ::madvise(map, size_, MADV_SEQUENTIAL);
      }
      FramingScan scan(size_, forced);
      scan.feed(0, {map_, size_});
      framing_ = scan.result(name_);
      check_whole_records(name_, size_, framing_);
    } else {
      // A stream: the head decides the framing and is handed out first.
      head_.resize(kStreamHead);
      head_.resize(read_fully(head_.data(), head_.size()));
      framing_ = FramingScan::judge_stream(name_, head_, head_.size() < kStreamHead, forced);
    }
  }
  ~Input() {
    if (map_ != nullptr) ::munmap(const_cast<char*>(map_), size_);
    if (owned_) ::close(fd_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  Framing framing() const { return framing_; }
  std::size_t stride() const { return stride_of(framing_); }
  const std::string& name() const { return name_; }
  std::optional<std::uint64_t> records() const {
    return stream() ? std::nullopt : std::optional<std::uint64_t>(size_ / stride());
  }

  // Copies the records of chunk `index` (chunks of `per_chunk` records) into
  // dest; returns the number of records. Stream chunks must be asked for in
  // order. A short record at the end of a stream is refused.
  std::size_t fetch(std::size_t index, std::size_t per_chunk, char* dest) {
    const std::size_t want = per_chunk * stride();
    if (!stream()) {
      const std::size_t begin = index * want;
      if (begin >= size_) return 0;
      const std::size_t n = std::min(want, size_ - begin);
      std::memcpy(dest, map_ + begin, n);
      release(begin, n);
      return n / stride();
    }
    std::size_t got = std::min(head_.size() - head_used_, want);
    std::memcpy(dest, head_.data() + head_used_, got);
    head_used_ += got;
    got += read_fully(dest + got, want - got);
    consumed_ += got;
    if (got % stride() != 0) check_whole_records(name_, consumed_, framing_);
    return got / stride();
  }

 private:
  bool stream() const { return !is_file_; }

  std::size_t read_fully(char* dest, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::read(fd_, dest + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) throw InputError(name_ + ": cannot read: " + std::strerror(errno));
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  }
  // Drops the pages of a chunk once copied, so a large file does not stay
  // mapped in memory.
  void release(std::size_t begin, std::size_t n) const {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t first = (begin + page - 1) / page * page;
    const std::size_t last = (begin + n) / page * page;
    if (last > first) ::madvise(const_cast<char*>(map_) + first, last - first, MADV_DONTNEED);
  }

  std::string name_;
  int fd_ = -1;
  bool owned_ = false;
  bool is_file_ = false;
  const char* map_ = nullptr;
  std::size_t size_ = 0;
  Framing framing_ = Framing::fixed;
  std::string head_;
  std::size_t head_used_ = 0;
  std::size_t consumed_ = 0;
};

// ---------------------------------------------------------------- pipeline

// Chunks of work through `jobs` threads, handed out in order, finished in
// any order and drained by the calling thread in order, through a ring of
// 2 x jobs + 2 payloads. `fill(chunk, payload, input_lock)` is called with
// the input lock held (it may let it go once the input's order no longer
// matters) and returns true for the last chunk; `work(payload)` runs without
// a lock; `drain(payload)` runs on the calling thread, in chunk order. The
// first exception stops the pipeline and is rethrown.
template <class Payload, class Fill, class Work, class Drain>
void run_ordered(unsigned jobs, Payload prototype, Fill fill, Work work, Drain drain) {
  struct Slot {
    Payload payload;
    std::size_t chunk = 0;
    bool ready = false;  // worked, waiting to be drained
    bool free = true;
  };
  std::vector<Slot> slots(2 * jobs + 2, Slot{prototype, 0, false, true});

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
        const bool last = fill(chunk, slot.payload, input_lock);
        if (last) {
          if (!input_lock.owns_lock()) input_lock.lock();
          input_done = true;
        }
        if (input_lock.owns_lock()) input_lock.unlock();
        work(slot.payload);
        std::lock_guard lock(mutex);
        slot.chunk = chunk;
        slot.ready = true;
        if (last) chunks_total = std::min(chunks_total, chunk + 1);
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

// Another library's routine runs on one thread unless --jobs says otherwise:
// an old routine may keep its work area in its module.
unsigned thread_count(const BatchOptions& options) {
  if (options.jobs != 0) return options.jobs;
  return options.library.empty() ? std::max(1u, std::thread::hardware_concurrency()) : 1u;
}

// Records: each chunk is copied into its buffer and calculated there in place.
Summary run_records(Input& input, Output& output, const BatchOptions& options, const VORNAX21_AdjustmentBlock& adjustment,
                    const CalcLibrary* library, const Summary& empty, Progress& progress) {
  struct Chunk {
    std::vector<char> bytes;
    std::size_t first = 0;  // index of the chunk's first record
    std::size_t records = 0;
    Summary summary;
  };
  const std::size_t stride = input.stride();
  const std::size_t per_chunk = options.chunk_records;
  Chunk prototype;
  prototype.bytes.resize(per_chunk * stride);
  Summary total = empty;
  std::uint64_t done = 0;
  run_ordered(
      thread_count(options), prototype,
      [&](std::size_t chunk, Chunk& c, std::unique_lock<std::mutex>& input_lock) {
        // A mapped file can be copied from in any order; a stream is read in order.
        if (input.records()) input_lock.unlock();
        c.first = chunk * per_chunk;
        c.records = input.fetch(chunk, per_chunk, c.bytes.data());
        return c.records < per_chunk;
      },
      [&](Chunk& c) {
        for (std::size_t k = 0; k < c.records; ++k)
          check_separator(input.name(), c.bytes.data() + k * stride, c.first + k, input.framing());
        VORNAX21_VersionBlock version;
        std::memset(&version, ' ', sizeof version);
        c.summary = empty;
        if (library != nullptr)
          c.summary.calls_not_zero = library->calculate(c.bytes.data(), c.records, stride, adjustment);
        else
          VORNAX21_batch(c.bytes.data(), c.records, stride, &version, &adjustment);
        for (std::size_t k = 0; k < c.records; ++k) c.summary.add(c.bytes.data() + k * stride);
      },
      [&](Chunk& c) {
        output.write(c.bytes.data(), c.records * stride);
        total.merge(c.summary);
        done += c.records;
        progress.update(done);
      });
  progress.update(done, true);
  return total;
}

// JSON Lines: one request per line in, one result per line out; each request
// carries its own adjustment_factor. Lines are read in order and parsed and
// calculated on all threads.
Summary run_jsonl(const BatchOptions& options, Output& output, const CalcLibrary* library, const Summary& empty,
                  Progress& progress) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (options.input != "-") {
    file.open(options.input, std::ios::binary);
    if (!file) throw InputError(options.input + ": cannot open: " + std::strerror(errno));
    in = &file;
  }
  const std::string name = options.input == "-" ? "stdin" : options.input;
  struct Chunk {
    std::vector<std::string> lines;
    std::uint64_t first_line = 0;  // the number of its first line, from 1
    std::string results;
    Summary summary;
  };
  const std::size_t per_chunk = std::max<std::size_t>(1, options.chunk_records / 8);
  std::uint64_t lines_read = 0;  // under the input lock
  Chunk prototype;
  prototype.lines.resize(per_chunk);
  Summary total = empty;
  std::uint64_t done = 0;
  run_ordered(
      thread_count(options), prototype,
      [&](std::size_t, Chunk& c, std::unique_lock<std::mutex>&) {
        c.first_line = lines_read + 1;
        std::size_t n = 0;
        while (n < per_chunk && std::getline(*in, c.lines[n])) ++n;
        if (in->bad()) throw InputError(name + ": cannot read: " + std::strerror(errno));
        c.lines.resize(n);
        lines_read += n;
        return n < per_chunk;
      },
      [&](Chunk& c) {
        c.results.clear();
        c.summary = empty;
        for (std::size_t k = 0; k < c.lines.size(); ++k) {
          Request request = parse_request_text(c.lines[k], name + ": line " + std::to_string(c.first_line + k));
          if (library != nullptr)
            c.summary.calls_not_zero += library->call(request) != 0;
          else
            request.calculate();
          c.summary.add(reinterpret_cast<const char*>(&request.calc));
          c.results += json_codec::result_to_json(request.calc, request.version).dump();
          c.results += '\n';
        }
      },
      [&](Chunk& c) {
        output.write(c.results);
        total.merge(c.summary);
        done += c.lines.size();
        c.lines.resize(per_chunk);
        progress.update(done);
      });
  progress.update(done, true);
  return total;
}

}  // namespace

int run_batch(const BatchOptions& options) {
  refuse_same_file(options.input, options.output);
  if (!options.summary.empty()) {
    refuse_same_file(options.input, options.summary);
    if (options.summary == options.output)
      throw InputError(options.summary + ": the summary would go where the output goes; give another path");
  }
  const bool tty = ::isatty(STDERR_FILENO) != 0 && !options.quiet;
  std::optional<Input> input;
  std::optional<VORNAX21_AdjustmentBlock> adjustment;
  if (!options.jsonl) {
    if (options.factor.empty()) throw InputError("--factor is needed for records (it fills the AdjustmentBlock)");
    adjustment = adjustment_from_factor(options.factor);
    input.emplace(options.input, options.framing);
  }
  if (!options.html.empty()) {
    refuse_same_file(options.input, options.html);
    if (options.html == options.output || options.html == options.summary)
      throw InputError(options.html + ": the page would go where another output goes; give another path");
  }
  std::optional<CalcLibrary> library;
  if (!options.library.empty()) library.emplace(options.library);
  const compare::CompareLayout layout = compare::CompareLayout::from_library();
  Summary empty;
  if (!options.html.empty()) empty.amounts.emplace(layout);
  Output output(options.output);
  Progress progress(tty, input ? input->records() : std::nullopt);
  const CalcLibrary* routine = library ? &*library : nullptr;
  const Summary summary = options.jsonl ? run_jsonl(options, output, routine, empty, progress)
                                        : run_records(*input, output, options, *adjustment, routine, empty, progress);
  output.commit();
  const Json report = summary_json(summary, progress.elapsed_us());
  if (!options.summary.empty()) {
    Output file(options.summary);
    file.write(report.dump(2) + "\n");
    file.commit();
  }
  if (!options.html.empty()) {
    const Json model = {{"input", options.input == "-" ? "stdin" : options.input},
                        {"output", options.output == "-" ? "stdout" : options.output},
                        {"framing", options.jsonl ? "JSON Lines" : describe(input->framing())},
                        {"library", library ? Json(library->path()) : Json(nullptr)},
                        {"threads", thread_count(options)},
                        {"summary", report},
                        {"amounts", summary.amounts->json()}};
    Output page(options.html);
    page.write(report::batch_page(model));
    page.commit();
  }
  if (summary.calls_not_zero > 0)
    std::cerr << "vornax21: batch: " << summary.calls_not_zero << " calls of VORNAX21 in " << options.library
              << " returned other than 0; their records are as the routine left them\n";
  if (!options.quiet) std::cerr << summary_text(report);
  return 0;
}

}  // namespace vornax21::cli
