// `vornax21 serve`: the service on a listening socket, over Boost.Beast and
// Boost.Asio. One event loop per thread, each with its own connections;
// each connection is a BatchSession (session.hpp, batch_session.hpp) on its
// loop's strand, so a connection waiting for its client holds no thread;
// batch chunks are calculated by a pool of workers of their own. This file
// listens, accepts (refusing connections over the cap with a 503), and stops
// on SIGTERM or SIGINT after the requests in flight.
#include "serve/server.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "serve/batch_session.hpp"
#include "serve/http.hpp"

namespace vornax21::serve {

namespace {

// ---------------------------------------------------------------- server

class Server {
 public:
  explicit Server(const ServerOptions& options)
      : state_(options),
        contexts_(make_contexts(state_.threads)),
        acceptor_(*contexts_[0]),
        signals_(*contexts_[0], SIGINT, SIGTERM),
        retry_(*contexts_[0]) {
    for (auto& context : contexts_) guards_.emplace_back(context->get_executor());
  }

  int run();

 private:
  // One event loop per thread, each with its own connections: no locks
  // shared between threads on the way of a request.
  static std::vector<std::unique_ptr<net::io_context>> make_contexts(unsigned n) {
    std::vector<std::unique_ptr<net::io_context>> out;
    for (unsigned i = 0; i < n; ++i) out.push_back(std::make_unique<net::io_context>(1));
    return out;
  }
  // The next event loop, round robin, for a new connection.
  net::io_context& pick_context() {
    return *contexts_[next_context_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()];
  }
  bool listen();
  void accept();
  void stop();

  ServerState state_;  // first made, last gone: the sessions' handlers use it to the end
  std::vector<std::unique_ptr<net::io_context>> contexts_;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards_;  // until SIGTERM
  std::atomic<std::size_t> next_context_{0};
  tcp::acceptor acceptor_;
  net::signal_set signals_;
  net::steady_timer retry_;  // after an accept error, a pause before the next accept
};

// ---------------------------------------------------------------- refusal

// A connection over the cap: it gets a 503 with Connection: close at once,
// then a moment to read it (what it sent is read and dropped, so that the
// answer is not lost to a reset). Only kRefusing such connections at once;
// beyond them a connection is closed unanswered.
class Refusal : public std::enable_shared_from_this<Refusal> {
 public:
  static constexpr int kRefusing = 64;

  static void start(tcp::socket socket, std::size_t cap) {
    static std::atomic<int> refusing{0};
    beast::error_code ignored;
    if (refusing.fetch_add(1) >= kRefusing) {
      refusing.fetch_sub(1);
      socket.close(ignored);
      return;
    }
    auto self = std::make_shared<Refusal>(std::move(socket), refusing);
    http::response<http::string_body> answer(http::status::service_unavailable, 11);
    answer.set(http::field::content_type, "application/json");
    common_headers(answer);
    answer.set(http::field::retry_after, "1");
    answer.keep_alive(false);
    answer.body() = error_response(503, kind::service_unavailable, {},
                                   "the service has " + std::to_string(cap) + " connections open, as many as it takes")
                        .body;
    answer.prepare_payload();
    std::ostringstream text;
    text << answer;
    self->text_ = text.str();
    // On the connection's own event loop, as a session's work is.
    net::dispatch(self->socket_.get_executor(), [self] { self->run(); });
  }

  Refusal(tcp::socket socket, std::atomic<int>& refusing)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), refusing_(refusing) {}
  ~Refusal() { refusing_.fetch_sub(1); }

 private:
  void run() {
    timer_.expires_after(kLinger);
    timer_.async_wait([self = shared_from_this()](beast::error_code) {
      beast::error_code ignored;
      self->socket_.close(ignored);
    });
    net::async_write(socket_, net::buffer(text_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      beast::error_code ignored;
      if (ec) return self->finish();
      self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
      self->drain();
    });
  }
  void drain() {
    socket_.async_read_some(net::buffer(sink_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->finish();
      self->drain();
    });
  }
  void finish() {
    beast::error_code ignored;
    timer_.cancel();
    socket_.close(ignored);
  }

  tcp::socket socket_;
  net::steady_timer timer_;
  std::atomic<int>& refusing_;
  std::string text_;
  std::array<char, 4096> sink_;
};

// ---------------------------------------------------------------- server

bool Server::listen() {
  const std::string& listen = state_.options.listen;
  const std::size_t colon = listen.rfind(':');
  std::string host = colon == std::string::npos ? std::string() : listen.substr(0, colon);
  const std::string port = colon == std::string::npos ? listen : listen.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty() || port.empty()) {
    std::cerr << "vornax21 serve: --listen " << listen << ": give HOST:PORT (127.0.0.1:8021, [::1]:8021)\n";
    return false;
  }
  beast::error_code ec;
  tcp::resolver resolver(*contexts_[0]);
  const auto endpoints = resolver.resolve(host, port, tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || endpoints.empty()) {
    std::cerr << "vornax21 serve: --listen " << listen << ": " << (ec ? ec.message() : "no such address") << "\n";
    return false;
  }
  const tcp::endpoint endpoint = endpoints.begin()->endpoint();
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    std::cerr << "vornax21 serve: --listen " << listen << ": cannot listen: " << ec.message() << "\n";
    return false;
  }
  const tcp::endpoint bound = acceptor_.local_endpoint(ec);
  const std::string address = bound.address().is_v6() ? "[" + bound.address().to_string() + "]" : bound.address().to_string();
  state_.log.event("vornax21 serve " VORNAX21_VERSION_STRING ": listening on http://" + address + ":" +
                   std::to_string(bound.port()) + "/ (" + std::to_string(state_.threads) + " threads)");
  return true;
}

void Server::accept() {
  acceptor_.async_accept(pick_context(), [this](beast::error_code ec, tcp::socket socket) {
    if (state_.stopping.load()) return;
    if (ec) {
      // Out of descriptors, say: try again a little later, not in a busy loop.
      state_.log.event("accept: " + ec.message());
      retry_.expires_after(std::chrono::milliseconds(50));
      retry_.async_wait([this](beast::error_code wait) {
        if (!wait && !state_.stopping.load()) accept();
      });
      return;
    }
    if (state_.sessions.size() >= state_.options.max_connections) {
      state_.service.metrics().connection_refused();
      Refusal::start(std::move(socket), state_.options.max_connections);
    } else {
      socket.set_option(tcp::no_delay(true), ec);  // a keep-alive client would wait ~40 ms per answer
      std::shared_ptr<Session> session = std::make_shared<BatchSession>(state_, std::move(socket));
      state_.sessions.add(session.get(), session);
      session->start();
    }
    accept();
  });
}

void Server::stop() {
  if (state_.stopping.exchange(true)) return;
  state_.log.event("stopping: no new connections; the requests in flight finish");
  beast::error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
  guards_.clear();  // each loop ends once its connections have
  for (const std::shared_ptr<Session>& s : state_.sessions.all()) s->stop();
}

int Server::run() {
  if (!listen()) return 2;
  // Enough descriptors for the connection cap, where the hard limit allows.
  rlimit files{};
  const rlim_t wanted = state_.options.max_connections + Refusal::kRefusing + 64;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < wanted) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, wanted);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  signals_.async_wait([this](beast::error_code ec, int) {
    if (ec) return;
    // A second signal ends the process at once, as it would without us.
    beast::error_code ignored;
    signals_.clear(ignored);
    stop();
  });
  accept();
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < state_.threads; ++i) threads.emplace_back([this, i] { contexts_[i]->run(); });
  contexts_[0]->run();
  for (std::thread& t : threads) t.join();
  state_.workers.join();
  state_.log.event("stopped");
  state_.log.close();
  return 0;
}

// What the allocator keeps once requests are done. Every block of 256 KiB
// or more (request bodies, batch chunks, results waiting in the spool) is a
// mapping of its own, given back when it is freed: glibc would otherwise
// raise that threshold as large blocks come and go, and keep them in its
// heaps, where a few large batches or bodies leave hundreds of MB resident.
// Smaller blocks live in one arena for each thread that allocates (the
// event loops, the batch workers, the log writer and the main thread), no
// more.
void bound_allocator(unsigned threads) {
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  ::mallopt(M_ARENA_MAX, static_cast<int>(2 * threads + 2));
}

}  // namespace

int run_server(const ServerOptions& options) {
  // A client that goes away must not end the process through SIGPIPE (on a
  // log pipe, say); sockets are written with MSG_NOSIGNAL anyway. A batch's
  // temporary file over the file size limit fails its write (the batch is
  // cut off) instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Before the first thread of the server starts.
  bound_allocator(serving_threads(options));
  Server server(options);
  return server.run();
}

}  // namespace vornax21::serve
