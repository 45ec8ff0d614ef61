// The service's log on stderr: one line per request (or event), text or
// JSON. Lines go into a bounded queue that a thread of its own writes out,
// so that a log nobody reads (a stalled collector, a paused terminal,
// `| less`) never stops a request: when the queue is full, a line is
// dropped and counted (vornax21_log_lines_dropped_total), and the next line
// that gets through is preceded by one that says how many went.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "serve/metrics.hpp"

namespace vornax21::serve {

class Log {
 public:
  // Bytes of lines that may wait for the writer.
  static constexpr std::size_t kQueueBytes = 1 << 20;

  Log(bool json, Metrics& metrics, int fd = 2);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void request(const std::string& peer, std::string_view method, std::string_view target, unsigned status,
               std::uint64_t bytes, std::uint64_t us, std::string_view note = {});
  void event(const std::string& text);

  // Writes what waits, for at most `grace`; a writer still blocked then (a
  // log nobody reads) is left behind, and what it holds is lost. Later
  // lines are dropped.
  void close(std::chrono::milliseconds grace = std::chrono::seconds(2));

 private:
  struct Queue;
  void push(std::string line);
  // An event's line, without its newline.
  std::string event_line(const std::string& text) const;

  bool json_;
  Metrics& metrics_;
  std::shared_ptr<Queue> queue_;  // shared with the writer thread, which may outlive the log
};

// The time now as the log writes it: "2024-05-01T12:00:00.042Z".
std::string utc_now();

}  // namespace vornax21::serve
