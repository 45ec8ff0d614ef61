/*
 * Counts requests, their latencies and calculated results, and renders the counts in Prometheus'
 * text format. The record functions add to atomic counters without a lock, and text() loads them
 * one by one while they may still change, so its output is not a snapshot of a single moment.
 * Requests are indexed by endpoint and then by status slot or latency bucket, results by the slot
 * of their return code. Times stay whole microseconds until they are written out.
 */
#include "serve/metrics.hpp"

namespace vornax21::serve {

namespace {

// kOtherCode stands for no single code, so it is labelled here and not passed to code_of_slot().
std::string code_label(std::size_t slot) { return slot == batch::kOtherCode ? "other" : batch::code_of_slot(slot); }

// Microseconds as seconds, in decimal digits: 2500 is "0.0025".
std::string seconds(std::uint64_t us) {
  std::string fraction = std::to_string(us % 1000000);
  // The remainder has at most six digits, so the count of zeros cannot wrap. Without the padding
  // 2500 would come out as "0.25"; with it "002500" is trimmed to "0025". The trimming keeps one
  // digit, so 1000000 gives "1.0".
  fraction.insert(0, 6 - fraction.size(), '0');
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  return std::to_string(us / 1000000) + "." + fraction;
}

}  // namespace

std::string_view path_of(Endpoint endpoint) {
  // There is no default label, so a compiler that checks switches over enums can point out an
  // endpoint added without a path. The return below covers values outside the enum.
  switch (endpoint) {
    case Endpoint::page: return "/";
    case Endpoint::script: return "/app.js";
    case Endpoint::style: return "/app.css";
    case Endpoint::icon: return "/icon.svg";
    case Endpoint::calc: return "/v1/calc";
    case Endpoint::explain: return "/v1/explain";
    case Endpoint::batch: return "/v1/batch";
    case Endpoint::layout: return "/v1/layout";
    case Endpoint::examples: return "/v1/examples";
    case Endpoint::version: return "/v1/version";
    case Endpoint::healthz: return "/healthz";
    case Endpoint::metrics: return "/metrics";
    case Endpoint::openapi: return "/v1/openapi.json";
    case Endpoint::unknown: return "";
  }
  return "";
}

std::size_t Metrics::status_slot(unsigned status) {
  // The search stops before the last slot, which takes every status not found in the others.
  for (std::size_t i = 0; i + 1 < kStatuses.size(); ++i)
    if (kStatuses[i] == status) return i;
  return kStatuses.size() - 1;
}

void Metrics::record_request(Endpoint endpoint, unsigned status, std::uint64_t microseconds) {
  const auto e = static_cast<std::size_t>(endpoint);
  requests_[e][status_slot(status)].fetch_add(1, std::memory_order_relaxed);
  // Bounds are inclusive, and the loop has no check of the index: it relies on a last bound of
  // UINT64_MAX, which no value exceeds. A request is counted in one bucket only; text() does the
  // adding up.
  std::size_t bucket = 0;
  while (microseconds > kBucketsUs[bucket]) ++bucket;
  buckets_[e][bucket].fetch_add(1, std::memory_order_relaxed);
  latency_sum_us_[e].fetch_add(microseconds, std::memory_order_relaxed);
}

// Adds a whole tally with one addition for each code, where record_result() counts a single
// result.
void Metrics::record_results(const batch::ReturnCodeTally& tally) {
  tally.for_each_code([&](const std::string& code, const batch::ReturnCodeTally::Count& count) {
    results_[batch::code_slot(code.data())].fetch_add(count.records, std::memory_order_relaxed);
  });
}

void Metrics::record_result(const char code[2]) {
  results_[batch::code_slot(code)].fetch_add(1, std::memory_order_relaxed);
}

std::string Metrics::text() const {
  std::string out;
  const auto label = [](Endpoint e) {
    return std::string("endpoint=\"") + std::string(e == Endpoint::unknown ? "other" : path_of(e)) + "\"";
  };

  out += "# HELP vornax21_http_requests_total HTTP requests answered, by endpoint and status.\n";
  out += "# TYPE vornax21_http_requests_total counter\n";
  for (std::size_t e = 0; e < kEndpoints; ++e)
    for (std::size_t s = 0; s < kStatuses.size(); ++s) {
      const std::uint64_t n = requests_[e][s].load(std::memory_order_relaxed);
      // A pair of endpoint and status has no line until it has been counted once, which keeps the
      // output short.
      if (n == 0) continue;
      const std::string status = kStatuses[s] == 0 ? "other" : std::to_string(kStatuses[s]);
      out += "vornax21_http_requests_total{" + label(static_cast<Endpoint>(e)) + ",status=\"" + status + "\"} " +
             std::to_string(n) + "\n";
    }

  out += "# HELP vornax21_http_request_duration_seconds Time from a request's first byte to its response's last.\n";
  out += "# TYPE vornax21_http_request_duration_seconds histogram\n";
  for (std::size_t e = 0; e < kEndpoints; ++e) {
    std::uint64_t cumulative = 0;
    // The buckets are copied first, so that the total, the bucket lines and the count agree with
    // each other even if requests are recorded meanwhile.
    std::array<std::uint64_t, kBucketsUs.size()> counts{};
    for (std::size_t b = 0; b < kBucketsUs.size(); ++b) counts[b] = buckets_[e][b].load(std::memory_order_relaxed);
    std::uint64_t total = 0;
    for (std::uint64_t c : counts) total += c;
    if (total == 0) continue;
    const std::string name = "vornax21_http_request_duration_seconds";
    for (std::size_t b = 0; b < kBucketsUs.size(); ++b) {
      // A Prometheus bucket includes all the smaller ones: counts of 3, 2 and 1 are written as 3,
      // 5 and 6.
      cumulative += counts[b];
      // Bounds are kept in microseconds but written in seconds, the unit in the metric's name; the
      // format calls the unbounded bucket "+Inf".
      const std::string le = kBucketsUs[b] == UINT64_MAX ? "+Inf" : seconds(kBucketsUs[b]);
      out += name + "_bucket{" + label(static_cast<Endpoint>(e)) + ",le=\"" + le + "\"} " + std::to_string(cumulative) +
             "\n";
    }
    // Loaded after the buckets, so the sum may already include a request that the count below does
    // not.
    out += name + "_sum{" + label(static_cast<Endpoint>(e)) + "} " +
           seconds(latency_sum_us_[e].load(std::memory_order_relaxed)) + "\n";
    // After the loop this is the sum of all buckets, equal to the "+Inf" line as the format
    // requires.
    out += name + "_count{" + label(static_cast<Endpoint>(e)) + "} " + std::to_string(cumulative) + "\n";
  }

  out += "# HELP vornax21_results_total Requests calculated, by the return code they got.\n";
  out += "# TYPE vornax21_results_total counter\n";
  for (std::size_t slot = 0; slot < results_.size(); ++slot) {
    const std::uint64_t n = results_[slot].load(std::memory_order_relaxed);
    if (n != 0) out += "vornax21_results_total{return_code=\"" + code_label(slot) + "\"} " + std::to_string(n) + "\n";
  }

  out += "# HELP vornax21_connections_open Connections open now.\n";
  out += "# TYPE vornax21_connections_open gauge\n";
  // From here on each metric has a single value without labels and is written even when it is
  // zero.
  out += "vornax21_connections_open " + std::to_string(connections_open_.load(std::memory_order_relaxed)) + "\n";
  out += "# HELP vornax21_connections_refused_total Connections closed at once because the cap was reached.\n";
  out += "# TYPE vornax21_connections_refused_total counter\n";
  out += "vornax21_connections_refused_total " + std::to_string(connections_refused_.load(std::memory_order_relaxed)) +
         "\n";
  out += "# HELP vornax21_batches_aborted_total Batch responses cut off after their status line had gone out.\n";
  out += "# TYPE vornax21_batches_aborted_total counter\n";
  out += "vornax21_batches_aborted_total " + std::to_string(batches_aborted_.load(std::memory_order_relaxed)) + "\n";
  out += "# HELP vornax21_batch_spool_bytes Bytes of batch results waiting in temporary files now.\n";
  out += "# TYPE vornax21_batch_spool_bytes gauge\n";
  out += "vornax21_batch_spool_bytes " + std::to_string(spool_file_bytes_.load(std::memory_order_relaxed)) + "\n";
  out += "# HELP vornax21_log_lines_dropped_total Log lines dropped because the log was not read fast enough.\n";
  out += "# TYPE vornax21_log_lines_dropped_total counter\n";
  out += "vornax21_log_lines_dropped_total " + std::to_string(log_lines_dropped_.load(std::memory_order_relaxed)) +
         "\n";
  return out;
}

}  // namespace vornax21::serve
