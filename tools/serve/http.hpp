// The parts of the service's HTTP layer (Boost.Beast over Boost.Asio) that
// the server and its sessions share: the headers of every response, the
// refusal of a body whose end two readers could find in different places,
// the budget of batch chunks over all connections, the sessions open, and
// the state every session reads. Built with BOOST_BEAST_USE_STD_STRING_VIEW
// (serve/CMakeLists.txt): Beast speaks std::string_view, as the rest of the
// code does.
#pragma once

// Boost 1.74's asio/awaitable.hpp uses std::exchange without including it.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "serve/host.hpp"
#include "serve/log.hpp"
#include "serve/options.hpp"
#include "serve/service.hpp"

namespace vornax21::serve {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

inline constexpr auto kLinger = std::chrono::seconds(1);  // reading what a refused client still sends

// ---------------------------------------------------------------- headers

// The Date of a response (RFC 9110's IMF-fixdate), made once a second on each thread.
std::string_view http_date();

// The headers every response carries.
template <class Message>
void common_headers(Message& message) {
  message.set(http::field::date, http_date());
  message.set("X-Content-Type-Options", "nosniff");
}

// A request whose body's end two readers could find in different places is
// refused and its connection closed (what follows it cannot be told from
// its body): a Transfer-Encoding other than exactly one "chunked" (RFC 9112
// 6.3), one beside a Content-Length, or any in HTTP/1.0.
std::optional<Response> framing_refusal(const http::request_header<>& request);

// ---------------------------------------------------------------- budget

// The batch chunks that may be in calculation at once, over all
// connections: what bounds the memory of many batches together. A session
// that finds none free is called back when one is.
class ChunkBudget {
 public:
  explicit ChunkBudget(std::size_t chunks) : free_(chunks) {}

  bool try_acquire(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (free_ > 0) {
      --free_;
      return true;
    }
    waiting_.push_back(std::move(wake));
    return false;
  }
  // Every waiting session tries again (one that has gone away does not keep
  // the others waiting).
  void release() {
    std::deque<std::function<void()>> wake;
    {
      std::lock_guard lock(mutex_);
      ++free_;
      wake.swap(waiting_);
    }
    for (auto& w : wake) w();
  }

 private:
  std::mutex mutex_;
  std::size_t free_;
  std::deque<std::function<void()>> waiting_;
};

class Session;

// ---------------------------------------------------------------- sessions

// The sessions open now: how many there are (the connection cap) and each
// of them (SIGTERM stops them).
class SessionList {
 public:
  void add(Session* session, const std::shared_ptr<Session>& shared);
  void remove(Session* session);
  std::size_t size();
  std::vector<std::shared_ptr<Session>> all();

 private:
  std::mutex mutex_;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions_;
};

// The threads a server runs: --threads, or one for each core it may run on.
unsigned serving_threads(const ServerOptions& options);

// What every session of a server reads and shares: the options, the
// Service with its metrics, the log, the host policy, the worker threads of
// batch chunks and their budget, the sessions open, and whether the server
// is stopping.
struct ServerState {
  explicit ServerState(const ServerOptions& server_options);

  ServerOptions options;
  unsigned threads;
  Service service;
  Log log;
  HostPolicy hosts;
  net::thread_pool workers;
  ChunkBudget budget;
  SessionList sessions;
  std::atomic<bool> stopping{false};
};

}  // namespace vornax21::serve
