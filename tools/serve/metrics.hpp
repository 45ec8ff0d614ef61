// What the service counts, for GET /metrics in the Prometheus text format:
// requests by endpoint and status, results by return code, and the time
// from a request's first byte to its last response byte as a histogram per
// endpoint. Counters are atomics that any thread adds to; nothing is locked.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "batch/tally.hpp"

namespace vornax21::serve {

// The endpoints, in the order they are listed in the metrics. `unknown`
// counts every request for a path the service does not have.
enum class Endpoint : std::uint8_t {
  page, script, style, icon, calc, explain, batch, layout, examples, version, healthz, metrics, openapi, unknown
};
inline constexpr std::size_t kEndpoints = static_cast<std::size_t>(Endpoint::unknown) + 1;

// The path an endpoint is served at ("" for unknown).
std::string_view path_of(Endpoint endpoint);

class Metrics {
 public:
  // The statuses the service answers with; any other is counted as "other".
  static constexpr std::array<unsigned, 12> kStatuses{200, 400, 404, 405, 408, 413, 415, 421, 431, 500, 503, 0};
  // Upper bounds of the latency buckets in microseconds (the last is +Inf).
  static constexpr std::array<std::uint64_t, 16> kBucketsUs{50,     100,    250,     500,     1000,    2500,
                                                            5000,   10000,  25000,   50000,   100000,  250000,
                                                            500000, 1000000, 5000000, UINT64_MAX};

  void record_request(Endpoint endpoint, unsigned status, std::uint64_t microseconds);
  // Results by return code: the hundred two-digit codes, and "other" for
  // any other two bytes.
  void record_results(const batch::ReturnCodeTally& tally);
  void record_result(const char code[2]);
  void connection_opened() { ++connections_open_; }
  void connection_closed() { --connections_open_; }
  void connection_refused() { ++connections_refused_; }
  void batch_aborted() { ++batches_aborted_; }
  void log_line_dropped() { log_lines_dropped_.fetch_add(1, std::memory_order_relaxed); }
  // Bytes in the batches' temporary files, over all requests (the total cap).
  std::atomic<std::int64_t>& spool_file_bytes() { return spool_file_bytes_; }

  // Everything, in the Prometheus text exposition format (version 0.0.4).
  std::string text() const;

 private:
  static std::size_t status_slot(unsigned status);

  std::array<std::array<std::atomic<std::uint64_t>, kStatuses.size()>, kEndpoints> requests_{};
  std::array<std::array<std::atomic<std::uint64_t>, kBucketsUs.size()>, kEndpoints> buckets_{};
  std::array<std::atomic<std::uint64_t>, kEndpoints> latency_sum_us_{};
  std::array<std::atomic<std::uint64_t>, batch::kOtherCode + 1> results_{};
  std::atomic<std::int64_t> connections_open_{0};
  std::atomic<std::uint64_t> connections_refused_{0};
  std::atomic<std::uint64_t> batches_aborted_{0};
  std::atomic<std::uint64_t> log_lines_dropped_{0};
  std::atomic<std::int64_t> spool_file_bytes_{0};
};

}  // namespace vornax21::serve
