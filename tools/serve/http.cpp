/*
 * Implements what the sessions of a server share: the cached Date text, the check of a request's
 * framing headers, the list of open sessions and the construction of the server's state.
 * SessionList guards its map with one mutex and holds weak pointers, so being listed keeps no
 * session alive.
 */
#include "serve/http.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "io/system.hpp"

namespace vornax21::serve {

namespace {

// The host part of HOST:PORT.
std::string listen_host(const std::string& listen) {
  // The last colon, since an IPv6 host has its own: "[::1]:8021" gives "[::1]".
  const std::size_t colon = listen.rfind(':');
  return colon == std::string::npos ? std::string() : listen.substr(0, colon);
}

}  // namespace

std::string_view http_date() {
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // One buffer for each thread, so no lock is needed. The returned view points into it and its
  // text changes with a later call, so a caller that keeps the date must copy it.
  thread_local std::time_t made = -1;
  thread_local char text[32];
  const std::time_t now = std::time(nullptr);
  if (now != made) {
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday % 7], tm.tm_mday,
                  months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    made = now;
  }
  return text;
}

std::optional<Response> framing_refusal(const http::request_header<>& request) {
  const auto codings = request.equal_range(http::field::transfer_encoding);
  const auto count = std::distance(codings.first, codings.second);
  if (count == 0) return std::nullopt;
  std::string_view coding = codings.first->value();
  while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
  while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.remove_suffix(1);
  std::string why;
  // The whole value is compared, so a list such as "gzip, chunked" is refused as well as a
  // repeated field.
  if (count > 1 || !beast::iequals(coding, "chunked")) why = "the only Transfer-Encoding read is \"chunked\"";
  else if (request.count(http::field::content_length) != 0) why = "a body has a Content-Length or a Transfer-Encoding, not both";
  else if (request.version() < 11) why = "an HTTP/1.0 request has no Transfer-Encoding";
  else return std::nullopt;
  return error_response(400, kind::bad_request, {}, why);
}

void SessionList::add(Session* session, const std::shared_ptr<Session>& shared) {
  std::lock_guard lock(mutex_);
  sessions_.emplace(session, shared);
}

void SessionList::remove(Session* session) {
  std::lock_guard lock(mutex_);
  sessions_.erase(session);
}

// Counts entries, including a session already destroyed but not yet removed.
std::size_t SessionList::size() {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

// The caller gets owning pointers and works on them after the mutex is released, so a session may
// call remove() meanwhile. Expired entries are skipped.
std::vector<std::shared_ptr<Session>> SessionList::all() {
  std::vector<std::shared_ptr<Session>> open;
  std::lock_guard lock(mutex_);
  for (auto& [key, weak] : sessions_)
    if (auto s = weak.lock()) open.push_back(std::move(s));
  return open;
}

unsigned serving_threads(const ServerOptions& options) {
  return options.threads != 0 ? options.threads : io::core_count();
}

// Members are initialised in the order of their declaration: `threads` must precede `workers` and
// `budget`, and `service` the log that takes its metrics. With 4 threads the budget is 10 chunks,
// enough for two batches at their own cap of 5.
ServerState::ServerState(const ServerOptions& server_options)
    : options(server_options),
      threads(serving_threads(options)),
      service(options.limits),
      log(options.json_log, service.metrics()),
      hosts(listen_host(options.listen), options.allowed_hosts),
      workers(threads),
      budget(2 * threads + 2) {}

}  // namespace vornax21::serve
