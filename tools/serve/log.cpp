#include "serve/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "serve/service.hpp"

namespace vornax21::serve {

namespace {

// A request target as it may appear in a text log line: printable ASCII,
// everything else %-escaped, so that no client can write lines of its own.
std::string printable(std::string_view text, std::size_t most = 512) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text.substr(0, most)) {
    const auto u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7F && c != '%') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(digits[u >> 4]);
      out.push_back(digits[u & 0x0F]);
    }
  }
  if (text.size() > most) out += "...";
  return out;
}

// All of `bytes`, or as much as the descriptor takes before it fails.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a log that cannot be written is no reason to stop serving
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string utc_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(text, n);
  const std::string millis = std::to_string(1000 + ms);  // "1042": three digits after the "1"
  return out + "." + millis.substr(1) + "Z";
}

struct Log::Queue {
  explicit Queue(int descriptor) : fd(descriptor) {}
  const int fd;
  std::mutex mutex;
  std::condition_variable wake, finished;
  std::string pending;        // whole lines, each with its newline
  std::uint64_t dropped = 0;  // since the last line that got in
  bool closing = false, done = false;
  std::thread writer;

  void run() {
    std::string lines;
    for (;;) {
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return !pending.empty() || closing; });
        if (pending.empty()) {
          done = true;
          finished.notify_all();
          return;
        }
        lines.clear();
        lines.swap(pending);
      }
      write_all(fd, lines);  // may block for as long as nobody reads: nothing waits for it
    }
  }
};

Log::Log(bool json, Metrics& metrics, int fd) : json_(json), metrics_(metrics), queue_(std::make_shared<Queue>(fd)) {
  // The thread holds the queue: should it be left blocked at exit, what it
  // uses stays alive.
  queue_->writer = std::thread([queue = queue_] { queue->run(); });
}

Log::~Log() { close(); }

void Log::close(std::chrono::milliseconds grace) {
  std::unique_lock lock(queue_->mutex);
  if (queue_->closing) return;
  queue_->closing = true;
  queue_->wake.notify_all();
  const bool done = queue_->finished.wait_for(lock, grace, [&] { return queue_->done; });
  lock.unlock();
  if (done) queue_->writer.join();
  else queue_->writer.detach();
}

void Log::push(std::string line) {
  line.push_back('\n');
  std::lock_guard lock(queue_->mutex);
  Queue& q = *queue_;
  if (q.closing || q.pending.size() + line.size() > kQueueBytes) {
    ++q.dropped;
    metrics_.log_line_dropped();
    return;
  }
  const bool was_empty = q.pending.empty();
  if (q.dropped != 0) {
    const std::string text = std::to_string(q.dropped) + " log lines dropped: the log was not read fast enough";
    q.pending += event_line(text) + "\n";
    q.dropped = 0;
  }
  q.pending += line;
  if (was_empty) q.wake.notify_one();
}

void Log::request(const std::string& peer, std::string_view method, std::string_view target, unsigned status,
                  std::uint64_t bytes, std::uint64_t us, std::string_view note) {
  std::string line;
  if (json_) {
    Json j = {{"time", utc_now()}, {"peer", peer}, {"method", printable(method, 32)},
              {"path", printable(target)}, {"status", status}, {"bytes", bytes}, {"us", us}};
    if (!note.empty()) j["note"] = std::string(note);
    line = json_text(j);
  } else {
    line = utc_now() + " " + peer + " " + printable(method, 32) + " " + printable(target) + " " +
           std::to_string(status) + " " + std::to_string(bytes) + " " + std::to_string(us) + "us";
    if (!note.empty()) line += " (" + std::string(note) + ")";
  }
  push(std::move(line));
}

std::string Log::event_line(const std::string& text) const {
  return json_ ? json_text({{"time", utc_now()}, {"event", text}}) : utc_now() + " " + text;
}

void Log::event(const std::string& text) { push(event_line(text)); }

}  // namespace vornax21::serve
