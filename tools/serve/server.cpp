// The service's HTTP layer. Each connection is a Session on its own strand:
// it waits for a request without holding a thread, reads the head under the
// request's deadline, asks the Service whether the request is admitted (a
// refusal goes out before any of the body is read), then reads the body and
// answers, or, for /v1/batch, streams: the body is cut into chunks that the
// worker threads calculate while earlier results are being written.
#include "serve/server.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

// Beast speaks std::string_view, as the rest of the code does.
#define BOOST_BEAST_USE_STD_STRING_VIEW
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "serve/batch.hpp"
#include "serve/host.hpp"
#include "serve/log.hpp"
#include "serve/spool.hpp"

namespace vornax21::serve {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kBatchProgressBytes = 1 << 20;  // a batch body earns another deadline per MiB
constexpr std::size_t kWritePiece = 256 * 1024;
constexpr std::size_t kReadBuffer = 64 * 1024;  // what one read of a chunked batch body takes at most
constexpr std::size_t kFirstRead = 4096;         // the first read of a request
// A batch client that takes no results for this long while the spool's memory
// is full is sending its whole body first.
constexpr auto kWriterStall = std::chrono::milliseconds(50);
constexpr auto kLinger = std::chrono::seconds(1);  // reading what a refused client still sends
constexpr std::uint64_t kNoBodyLimit = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kSpoolMemory = 4 << 20;  // a batch's results waiting in memory, before its file

// ---------------------------------------------------------------- headers

// The Date of a response (RFC 9110's IMF-fixdate), made once a second on each thread.
std::string_view http_date() {
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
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
std::optional<Response> framing_refusal(const http::request_header<>& request) {
  const auto codings = request.equal_range(http::field::transfer_encoding);
  const auto count = std::distance(codings.first, codings.second);
  if (count == 0) return std::nullopt;
  std::string_view coding = codings.first->value();
  while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
  while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.remove_suffix(1);
  std::string why;
  if (count > 1 || !beast::iequals(coding, "chunked")) why = "the only Transfer-Encoding read is \"chunked\"";
  else if (request.count(http::field::content_length) != 0) why = "a body has a Content-Length or a Transfer-Encoding, not both";
  else if (request.version() < 11) why = "an HTTP/1.0 request has no Transfer-Encoding";
  else return std::nullopt;
  return error_response(400, kind::bad_request, {}, why);
}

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

// ---------------------------------------------------------------- server

class Server {
 public:
  explicit Server(const ServerOptions& options)
      : options_(options),
        threads_(options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency())),
        service_(options.limits),
        log_(options.json_log, service_.metrics()),
        hosts_(listen_host(options.listen), options.allowed_hosts),
        contexts_(make_contexts(threads_)),
        acceptor_(*contexts_[0]),
        signals_(*contexts_[0], SIGINT, SIGTERM),
        retry_(*contexts_[0]),
        workers_(threads_),
        budget_(2 * threads_ + 2) {
    for (auto& context : contexts_) guards_.emplace_back(context->get_executor());
  }

  int run();

  const ServerOptions& options() const { return options_; }
  unsigned threads() const { return threads_; }
  Service& service() { return service_; }
  Log& log() { return log_; }
  const HostPolicy& hosts() const { return hosts_; }
  net::thread_pool& workers() { return workers_; }
  ChunkBudget& budget() { return budget_; }
  bool stopping() const { return stopping_.load(); }

  void opened(Session* session, const std::shared_ptr<Session>& shared);
  // The next event loop, round robin: for a new connection, or for the
  // writing half of a batch.
  net::io_context& pick_context() {
    return *contexts_[next_context_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()];
  }
  void closed(Session* session);

 private:
  // One event loop per thread, each with its own connections: no locks
  // shared between threads on the way of a request.
  static std::vector<std::unique_ptr<net::io_context>> make_contexts(unsigned n) {
    std::vector<std::unique_ptr<net::io_context>> out;
    for (unsigned i = 0; i < n; ++i) out.push_back(std::make_unique<net::io_context>(1));
    return out;
  }
  bool listen();
  void accept();
  void stop();

  // The host part of HOST:PORT.
  static std::string listen_host(const std::string& listen) {
    const std::size_t colon = listen.rfind(':');
    return colon == std::string::npos ? std::string() : listen.substr(0, colon);
  }

  ServerOptions options_;
  unsigned threads_;
  Service service_;
  Log log_;
  HostPolicy hosts_;
  std::vector<std::unique_ptr<net::io_context>> contexts_;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards_;  // until SIGTERM
  std::atomic<std::size_t> next_context_{0};
  tcp::acceptor acceptor_;
  net::signal_set signals_;
  net::steady_timer retry_;  // after an accept error, a pause before the next accept
  net::thread_pool workers_;
  ChunkBudget budget_;
  std::atomic<bool> stopping_{false};
  std::mutex sessions_mutex_;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions_;
};

// ---------------------------------------------------------------- session

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server& server, tcp::socket socket)
      : server_(server), socket_(std::move(socket)), timer_(socket_.get_executor()),
        stall_timer_(socket_.get_executor()) {
    beast::error_code ec;
    const tcp::endpoint remote = socket_.remote_endpoint(ec);
    peer_ = ec ? std::string("?") : remote.address().to_string() + ":" + std::to_string(remote.port());
    server_.service().metrics().connection_opened();
  }
  ~Session() {
    server_.service().metrics().connection_closed();
    server_.closed(this);
  }

  void start() {
    net::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->wait_request(); });
  }
  // SIGTERM: a connection waiting for a request closes; one in a request
  // finishes it and then closes.
  void stop() {
    net::post(socket_.get_executor(), [self = shared_from_this()] {
      if (self->idle_) self->close();
    });
  }

 private:
  // ------------------------------------------------ deadlines

  // One timer watches the read and the write in progress. It is moved only
  // when a deadline comes earlier than it; when it fires early (a deadline
  // moved later meanwhile) it sets itself again. So a keep-alive connection
  // does not reset a timer for every request.
  static constexpr Clock::time_point kNever = Clock::time_point::max();

  void start_read(Clock::time_point deadline) {
    reading_ = true;
    read_deadline_ = deadline;
    watch();
  }
  // A write that the client must take within the timeout, or (`timed`
  // false) one that may wait while the client is still sending its body.
  void start_write(bool timed = true) {
    writing_ = true;
    write_may_wait_ = !timed;
    write_deadline_ = timed ? Clock::now() + std::chrono::seconds(server_.options().timeout_seconds) : kNever;
    watch();
  }
  // A batch's write may wait without a deadline only while a read of its
  // body is in progress (under the read's own deadline): whenever reading
  // stops (the body is in, the spool is at its cap, the batch has failed,
  // the disk is full) the client must take its results within the timeout.
  void time_write() {
    if (writing_ && write_deadline_ == kNever) {
      write_deadline_ = Clock::now() + std::chrono::seconds(server_.options().timeout_seconds);
      watch();
    }
  }
  void untime_write() {
    if (writing_ && write_may_wait_) write_deadline_ = kNever;
  }

  void watch() {
    const Clock::time_point next = std::min(reading_ ? read_deadline_ : kNever, writing_ ? write_deadline_ : kNever);
    if (next == kNever || timer_at_ <= next || closed_) return;
    timer_at_ = next;
    timer_.expires_at(next);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->on_timer();
    });
  }

  void on_timer() {
    timer_at_ = kNever;
    if (closed_) return;
    const Clock::time_point now = Clock::now();
    if (writing_ && now >= write_deadline_) {
      // A client that does not take its answer.
      if (batch_) return abort_batch("its results were not taken within the timeout");
      return close();
    }
    if (reading_ && now >= read_deadline_) {
      timed_out_ = true;
      beast::error_code ignored;
      socket_.cancel(ignored);
      return;
    }
    watch();
  }

  // ------------------------------------------------ requests

  // Between requests: the connection waits for the next one's first bytes
  // for the keep-alive time, holding no thread.
  void wait_request() {
    if (closed_) return;
    if (server_.stopping()) return close();
    if (buffer_.size() > 0) return read_head();
    idle_ = true;
    timed_out_ = false;
    start_read(Clock::now() + std::chrono::seconds(server_.options().keep_alive_seconds));
    socket_.async_read_some(buffer_.prepare(kFirstRead), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->idle_ = false;
      self->reading_ = false;
      if (ec || self->timed_out_ || self->closed_) return self->close();
      self->buffer_.commit(n);
      self->read_head();
    });
  }

  void read_head() {
    started_ = Clock::now();
    deadline_ = started_ + std::chrono::seconds(server_.options().timeout_seconds);
    status_ = 0;
    bytes_out_ = 0;
    method_.clear();
    target_.clear();
    timed_out_ = false;
    head_.emplace();
    head_->header_limit(static_cast<std::uint32_t>(server_.options().max_header));
    // No limit while the head is read: the admission decides the body's.
    // (Boost 1.74 takes boost::none for a value below every length.)
    head_->body_limit(kNoBodyLimit);
    start_read(deadline_);
    http::async_read_header(socket_, buffer_, *head_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_head(ec);
    });
  }

  void on_head(beast::error_code ec) {
    reading_ = false;
    if (closed_) return;
    if (timed_out_) return refuse_timeout();
    if (ec == http::error::header_limit) {
      method_ = "?";
      return send(error_response(431, json_codec::kind::too_large, {},
                                 "the request line and headers are at most " +
                                     std::to_string(server_.options().max_header) + " bytes"),
                  true);
    }
    if (ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset ||
        ec == net::error::operation_aborted)
      return close();
    if (ec) {
      method_ = "?";
      return send(error_response(400, kind::bad_request, {}, "not an HTTP/1.1 request"), true);
    }
    const auto& request = head_->get();
    method_ = std::string(request.method_string());
    target_ = std::string(request.target());
    version_ = request.version();
    keep_alive_ = request.keep_alive();
    if (std::optional<Response> refusal = framing_refusal(request)) return send(std::move(*refusal), true);
    Head head;
    head.method = method_;
    head.target = target_;
    head.content_type = request[http::field::content_type];
    if (const auto length = head_->content_length()) head.content_length = *length;
    head.has_body = !head_->is_done();
    // The host it is meant for: its one Host header, or the authority of an
    // absolute-form target ("GET http://127.0.0.1:8021/healthz").
    const std::size_t hosts = request.count(http::field::host);
    const std::optional<AbsoluteTarget> absolute = absolute_form(target_);
    if (absolute) head.target = absolute->origin;
    if (hosts > 1 || (hosts == 0 && version_ >= 11))
      return send(error_response(400, kind::bad_request, {}, "an HTTP/1.1 request names its host in one Host header"),
                  head.has_body);
    if ((hosts == 1 || absolute) &&
        !server_.hosts().allows(absolute ? absolute->authority : request[http::field::host]))
      return send(error_response(421, kind::misdirected_request, {},
                                 "this service answers for localhost, its loopback addresses, its listen address "
                                 "and the names given with --allow-host"),
                  head.has_body);
    admission_ = server_.service().admit(head);
    if (admission_.refusal) return send(std::move(*admission_.refusal), head.has_body);
    if (head.has_body && beast::iequals(request[http::field::expect], "100-continue")) return send_continue();
    start_body();
  }

  // "100 Continue": the client waits for it before it sends the body.
  void send_continue() {
    auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, version_);
    start_write();
    http::async_write(socket_, *interim, [self = shared_from_this(), interim](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec || self->closed_) return self->close();
      self->start_body();
    });
  }

  void start_body() {
    if (admission_.endpoint == Endpoint::batch) return start_batch();
    whole_.emplace(std::move(*head_));
    head_.reset();
    whole_->body_limit(admission_.body_limit.value_or(kNoBodyLimit));
    if (whole_->is_done()) return on_body({});
    start_read(deadline_);
    http::async_read(socket_, buffer_, *whole_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_body(ec);
    });
  }

  void on_body(beast::error_code ec) {
    reading_ = false;
    if (closed_) return;
    if (timed_out_) return refuse_timeout();
    if (ec == http::error::body_limit)
      return send(error_response(413, json_codec::kind::too_large, {},
                                 "a request body is at most " + std::to_string(*admission_.body_limit) + " bytes"),
                  true);
    if (ec == net::error::eof || ec == http::error::partial_message || ec == net::error::connection_reset ||
        ec == net::error::operation_aborted)
      return close();
    if (ec) return send(error_response(400, kind::bad_request, {}, "the body is not valid HTTP (chunked encoding)"), true);
    const std::string body = std::move(whole_->get().body());
    whole_.reset();
    send(server_.service().respond(admission_, body), false);
  }

  void refuse_timeout() {
    keep_alive_ = false;
    send(error_response(408, kind::timeout, {},
                        "the request did not arrive within " + std::to_string(server_.options().timeout_seconds) +
                            " seconds"),
         true);
  }

  // Writes a whole response. `unread` says that the body (or some of it) was
  // not read: the connection closes after the answer.
  void send(Response response, bool unread) {
    if (unread) keep_alive_ = false;
    auto message = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(response.status),
                                                                         version_ != 0 ? version_ : 11);
    message->set(http::field::content_type, response.content_type);
    common_headers(*message);
    for (const auto& [name, value] : response.headers) message->set(name, value);
    const bool keep = keep_alive_ && !server_.stopping();
    message->keep_alive(keep);
    status_ = response.status;
    bytes_out_ = response.body.size();
    if (admission_.head_only && response.status == 200) {
      message->content_length(response.body.size());
    } else {
      message->body() = std::move(response.body);
      message->prepare_payload();
    }
    start_write();
    http::async_write(socket_, *message, [self = shared_from_this(), message, keep](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      self->finish_request();
      if (ec || self->closed_) return self->close();
      if (!keep) return self->linger();
      self->wait_request();
    });
  }

  void finish_request(std::string_view note = {}) {
    const auto us = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_).count());
    server_.service().metrics().record_request(admission_.endpoint, status_, us);
    server_.log().request(peer_, method_.empty() ? std::string_view("?") : std::string_view(method_), target_, status_,
                          bytes_out_, us, note);
    admission_ = Admission{};
  }

  // ------------------------------------------------ batch

  struct Batch {
    Batch(const BatchPlan& batch_plan, const Limits& limits, std::optional<std::uint64_t> length,
          std::atomic<std::int64_t>& file_bytes)
        : plan(std::make_shared<const BatchPlan>(batch_plan)), splitter(batch_plan, limits, length),
          spool(kSpoolMemory, &file_bytes) {}
    std::shared_ptr<const BatchPlan> plan;  // shared with the workers
    BatchSplitter splitter;
    // A chunked body goes through the parser; one of a declared length is
    // read straight into the chunks, `left` bytes more (one copy less).
    std::optional<http::request_parser<http::buffer_body>> parser;
    std::optional<std::uint64_t> left;
    std::size_t room = 0;                  // the size of the body buffer handed to the parser
    std::uint64_t since_progress = 0;      // body bytes since the deadline last moved on
    Clock::time_point deadline;
    std::uint64_t next_sequence = 0, next_emit = 0;
    std::size_t in_flight = 0;             // chunks dispatched and not yet emitted
    std::map<std::uint64_t, Chunk> calculated;
    bool paused = false;                   // waiting for room in the budget, or for the writer
    bool waiting_for_writer = false;       // results over the spool's memory: reading waits for writes
    bool held = false;                     // the spool at its cap: reading waits until the client takes results
    Clock::time_point last_write = Clock::now();  // when a write last completed
    bool header_sent = false, header_writing = false;
    bool failed = false;                   // the stream cannot go on: write what is spooled, then cut off
    std::optional<http::response<http::empty_body>> response;
    std::optional<http::response_serializer<http::empty_body>> serializer;
    OutputSpool spool;
    std::string piece;                     // being written
    std::string note;                      // why it was cut off, for the log
  };

  void start_batch() {
    const std::optional<std::uint64_t> length =
        head_->content_length() ? std::optional<std::uint64_t>(*head_->content_length()) : std::nullopt;
    batch_ = std::make_shared<Batch>(admission_.batch, server_.service().limits(), length,
                                     server_.service().metrics().spool_file_bytes());
    if (length) batch_->left = *length;
    else batch_->parser.emplace(std::move(*head_));
    head_.reset();
    // The parser's reads are as large as the buffer's room: a small one
    // would take a body 1 KiB at a time.
    if (!length) buffer_.reserve(kReadBuffer);
    batch_->deadline = deadline_;
    batch_read();
  }

  std::size_t session_chunk_cap() const { return server_.threads() + 1; }

  // Hands ready chunks to the workers; false when none may go now.
  bool dispatch() {
    Batch& b = *batch_;
    while (b.splitter.ready()) {
      if (b.in_flight >= session_chunk_cap()) return false;
      if (!server_.budget().try_acquire([weak = weak_from_this()] {
            if (auto self = weak.lock()) net::post(self->socket_.get_executor(), [self] { self->batch_read(); });
          }))
        return false;
      Chunk chunk = b.splitter.take();
      const std::uint64_t sequence = b.next_sequence++;
      ++b.in_flight;
      net::post(server_.workers(), [self = shared_from_this(), batch = batch_, sequence, chunk = std::move(chunk)]() mutable {
        calculate_chunk(*batch->plan, self->server_.service().limits(), chunk);
        self->server_.budget().release();
        net::post(self->socket_.get_executor(), [self, batch, sequence, chunk = std::move(chunk)]() mutable {
          self->on_calculated(batch, sequence, std::move(chunk));
        });
      });
    }
    return true;
  }

  void batch_read() {
    read_batch_body();
    if (reading_) untime_write();
    else time_write();
  }

  // The spool holds as much as it may: of this batch (--max-spool), or in
  // the temporary files of all batches together (--max-spool-total).
  bool spool_full(const Batch& b) {
    const ServerOptions& o = server_.options();
    if (b.spool.waiting() >= o.max_spool) return true;
    return b.spool.over_cap() && b.spool.file_allowed() &&
           server_.service().metrics().spool_file_bytes().load(std::memory_order_relaxed) >=
               static_cast<std::int64_t>(o.max_spool_total);
  }

  // Reads the next piece of a batch body, unless reading must wait.
  void read_batch_body() {
    if (closed_ || !batch_ || batch_->failed || reading_) return;
    Batch& b = *batch_;
    if (!b.splitter.ended()) {
      if (spool_full(b)) {
        // Back-pressure: the body is read on once the client has taken results.
        b.held = b.paused = true;
        return;
      }
      if (b.spool.over_cap() && !b.spool.file_allowed()) return wait_for_writer();
    }
    if (!dispatch()) {
      b.paused = true;
      return;
    }
    if (b.paused) {
      // The pause was the service's, not the client's: its deadline starts again.
      b.paused = false;
      b.deadline = std::max(b.deadline, Clock::now() + std::chrono::seconds(server_.options().timeout_seconds));
    }
    if (b.splitter.ended()) return batch_write();
    if (b.left ? *b.left == 0 : b.parser->is_done()) {
      b.splitter.end();
      dispatch();
      return batch_write();
    }
    const std::span<char> room = b.splitter.room();
    b.room = room.size();
    if (b.left) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), *b.left));
      if (buffer_.size() > 0) {
        // What came with the head is taken first.
        const std::size_t n = net::buffer_copy(net::buffer(room.data(), want), buffer_.data());
        buffer_.consume(n);
        return on_batch_read(batch_, {}, n);
      }
      start_read(b.deadline);
      socket_.async_read_some(net::buffer(room.data(), want),
                              [self = shared_from_this(), batch = batch_](beast::error_code ec, std::size_t n) {
                                self->on_batch_read(batch, ec, n);
                              });
      return;
    }
    b.parser->get().body().data = room.data();
    b.parser->get().body().size = room.size();
    start_read(b.deadline);
    http::async_read_some(socket_, buffer_, *b.parser,
                          [self = shared_from_this(), batch = batch_](beast::error_code ec, std::size_t) {
                            self->on_batch_read(batch, ec, batch->room - batch->parser->get().body().size);
                          });
  }

  // The results fill the spool's memory: a client that reads as it sends
  // gets the body read as fast as it takes the results. One that has not
  // taken anything for a while sends its whole body first: the results
  // then go to the spool's file and the body is read on.
  void wait_for_writer() {
    Batch& b = *batch_;
    b.paused = true;
    if (b.waiting_for_writer) return;
    b.waiting_for_writer = true;
    const auto check = [self = shared_from_this(), batch = batch_] {
      if (batch != self->batch_ || self->closed_ || !batch->waiting_for_writer) return false;
      if (Clock::now() - batch->last_write < kWriterStall) return false;
      batch->waiting_for_writer = false;
      batch->spool.allow_file();
      self->batch_read();
      return true;
    };
    stall_timer_.expires_after(kWriterStall);
    stall_timer_.async_wait([self = shared_from_this(), batch = batch_, check](beast::error_code ec) {
      if (ec || batch != self->batch_ || !batch->waiting_for_writer) return;
      if (!check()) {
        // Writes went on meanwhile: look again later.
        batch->waiting_for_writer = false;
        self->batch_read();
      }
    });
  }

  // `got` body bytes have arrived in the splitter's room.
  void on_batch_read(const std::shared_ptr<Batch>& batch, beast::error_code ec, std::size_t got) {
    if (batch != batch_) return;  // the request is over; its buffers go with `batch`
    reading_ = false;
    if (closed_) return;
    Batch& b = *batch_;
    if (ec == http::error::need_buffer) ec = {};
    if (timed_out_) {
      if (!b.header_sent && !b.header_writing) return refuse_timeout();
      return abort_batch("the body stopped arriving");
    }
    if (ec) {
      if (!b.header_sent && !b.header_writing && !b.left && ec != net::error::eof &&
          ec != net::error::connection_reset && ec != http::error::partial_message)
        return send(error_response(400, kind::bad_request, {}, "the body is not valid HTTP (chunked encoding)"), true);
      return abort_batch("the client went away");
    }
    b.splitter.commit(got);
    if (b.left) *b.left -= got;
    b.since_progress += got;
    if (b.since_progress >= kBatchProgressBytes) {
      b.since_progress = 0;
      b.deadline = Clock::now() + std::chrono::seconds(server_.options().timeout_seconds);
    }
    if (b.left ? *b.left == 0 : b.parser->is_done()) {
      b.splitter.end();
      time_write();  // the body is in: from now on the client must read
    } else if (!b.splitter.ready() && buffer_.size() == 0) {
      // The client paused: what has arrived is calculated now.
      beast::error_code ignored;
      if (socket_.available(ignored) == 0) b.splitter.flush();
    }
    batch_read();
  }

  void on_calculated(const std::shared_ptr<Batch>& batch, std::uint64_t sequence, Chunk chunk) {
    if (closed_ || batch != batch_) return;
    Batch& b = *batch_;
    b.calculated.emplace(sequence, std::move(chunk));
    for (auto it = b.calculated.find(b.next_emit); it != b.calculated.end(); it = b.calculated.find(b.next_emit)) {
      Chunk ready = std::move(it->second);
      b.calculated.erase(it);
      ++b.next_emit;
      --b.in_flight;
      if (!emit(ready)) return;
    }
    batch_read();
    batch_write();
  }

  // Takes a calculated chunk's results into the spool; false when the
  // request was answered with a refusal instead.
  bool emit(Chunk& chunk) {
    Batch& b = *batch_;
    server_.service().metrics().record_results(chunk.tally);
    if (b.failed) return true;
    if (chunk.failure && !b.header_sent && !b.header_writing) {
      // Nothing has gone out yet: the whole body is refused. A read still
      // in progress is stopped first (it would complete on a dropped batch).
      Response refusal;
      refusal.status = 400;
      refusal.body = json_text(*chunk.failure) + "\n";
      beast::error_code ignored;
      socket_.cancel(ignored);
      reading_ = false;
      drop_batch();
      send(std::move(refusal), true);
      return false;
    }
    try {
      b.spool.push(std::move(chunk.out));
    } catch (const std::exception& e) {
      server_.log().event(std::string("batch: ") + e.what());
      chunk.failure = json_codec::error_object(kind::internal, {}, "the service could not finish this batch");
    }
    if (chunk.failure) {
      b.failed = true;
      b.note = chunk.failure->value("detail", std::string("cut off"));
      time_write();  // nothing more is read: the client must take what is left
    }
    if (!b.header_sent && !b.header_writing) send_batch_header();
    return true;
  }

  void send_batch_header() {
    Batch& b = *batch_;
    b.response.emplace(http::status::ok, version_);
    b.response->set(http::field::content_type, admission_.batch.kind == BatchKind::records ? "application/octet-stream"
                                                                                              : "application/x-ndjson");
    common_headers(*b.response);
    // HTTP/1.0 has no chunks: the end of the body is the end of the connection.
    if (version_ >= 11) b.response->chunked(true);
    else keep_alive_ = false;
    b.response->keep_alive(keep_alive_ && !server_.stopping());
    b.serializer.emplace(*b.response);
    b.header_writing = true;
    status_ = 200;
    start_write(b.splitter.ended() || b.failed || !reading_);
    http::async_write_header(socket_, *b.serializer, [self = shared_from_this(), batch = batch_](beast::error_code ec, std::size_t) {
      if (batch != self->batch_) return;
      self->writing_ = false;
      if (self->closed_) return;
      if (ec) return self->abort_batch("the client went away");
      self->batch_->header_writing = false;
      self->batch_->header_sent = true;
      self->batch_write();
    });
  }

  void batch_write() {
    if (closed_ || !batch_ || writing_) return;
    Batch& b = *batch_;
    if (!b.header_sent) {
      // A body without a record or a line (an empty one): the answer is
      // empty, as batch gives for an empty file.
      if (!b.header_writing && !b.failed && b.splitter.done() && b.in_flight == 0) send_batch_header();
      return;
    }
    const bool reading_over = b.splitter.done() || b.failed;
    if (!b.spool.empty()) {
      try {
        b.piece = b.spool.next(kWritePiece);
      } catch (const std::exception& e) {
        server_.log().event(std::string("batch: ") + e.what());
        return abort_batch("its temporary file could not be read");
      }
      bytes_out_ += b.piece.size();
      // While the body still arrives, a client may read nothing yet: the
      // results wait in the spool. Once it is in, the client must read.
      start_write(reading_over || !reading_);
      const auto done = [self = shared_from_this(), batch = batch_](beast::error_code ec, std::size_t) {
        if (batch != self->batch_) return;
        self->writing_ = false;
        if (self->closed_) return;
        if (ec) return self->abort_batch("the client went away");
        batch->last_write = Clock::now();
        if (batch->waiting_for_writer && !batch->spool.over_cap()) {
          batch->waiting_for_writer = false;
          self->stall_timer_.cancel();
          self->batch_read();
        } else if (batch->held) {
          batch->held = false;
          self->batch_read();
        }
        self->batch_write();
      };
      if (version_ >= 11) net::async_write(socket_, http::make_chunk(net::buffer(b.piece)), done);
      else net::async_write(socket_, net::buffer(b.piece), done);
      return;
    }
    if (b.failed) return abort_batch(b.note);
    if (!(b.splitter.done() && b.in_flight == 0)) return;
    const bool keep = keep_alive_ && !server_.stopping() && version_ >= 11;
    const auto finished = [self = shared_from_this(), batch = batch_, keep](beast::error_code ec, std::size_t) {
      if (batch != self->batch_) return;
      self->writing_ = false;
      if (self->closed_) return;
      self->drop_batch();
      self->finish_request();
      if (ec) return self->close();
      if (!keep) return self->linger();
      self->wait_request();
    };
    start_write();
    if (version_ >= 11) net::async_write(socket_, http::make_chunk_last(), finished);
    else net::post(socket_.get_executor(), [finished] { finished({}, 0); });
  }

  // The response has begun and cannot be finished: it ends without its last
  // chunk, which tells the client that it is incomplete.
  void abort_batch(const std::string& why) {
    server_.service().metrics().batch_aborted();
    finish_request(why);
    close();
  }

  // Operations still in progress on the batch's buffers keep it alive; their
  // handlers see that it is no longer the session's and do nothing.
  void drop_batch() { batch_.reset(); }

  // ------------------------------------------------ closing

  // After an answer that closes the connection: the client may still be
  // sending the body that was not read; reading it for a moment lets the
  // answer reach the client instead of a reset.
  void linger() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    timed_out_ = false;
    start_read(Clock::now() + kLinger);
    drain();
  }
  void drain() {
    if (closed_) return;
    auto sink = std::make_shared<std::array<char, 16384>>();
    socket_.async_read_some(net::buffer(*sink), [self = shared_from_this(), sink](beast::error_code ec, std::size_t) {
      if (ec || self->timed_out_) return self->close();
      self->drain();
    });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    reading_ = writing_ = idle_ = false;
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    timer_.cancel();
    stall_timer_.cancel();
    drop_batch();
  }

  Server& server_;
  tcp::socket socket_;
  net::steady_timer timer_;
  net::steady_timer stall_timer_;  // batch: how long the writer has not progressed
  Clock::time_point timer_at_ = kNever, read_deadline_ = kNever, write_deadline_ = kNever;
  beast::flat_buffer buffer_;
  std::string peer_;
  bool idle_ = false, reading_ = false, writing_ = false, timed_out_ = false, closed_ = false;
  bool write_may_wait_ = false;
  bool keep_alive_ = false;
  unsigned version_ = 11;
  Clock::time_point started_, deadline_;
  std::optional<http::request_parser<http::empty_body>> head_;
  std::optional<http::request_parser<http::string_body>> whole_;
  Admission admission_;
  std::string method_, target_;
  unsigned status_ = 0;
  std::uint64_t bytes_out_ = 0;
  // Shared with the operations in progress on its buffers, which may
  // outlive the request (a refused or cut-off batch).
  std::shared_ptr<Batch> batch_;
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

void Server::opened(Session* session, const std::shared_ptr<Session>& shared) {
  std::lock_guard lock(sessions_mutex_);
  sessions_.emplace(session, shared);
}

void Server::closed(Session* session) {
  std::lock_guard lock(sessions_mutex_);
  sessions_.erase(session);
}

bool Server::listen() {
  const std::string& listen = options_.listen;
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
  log_.event("vornax21 serve " VORNAX21_VERSION_STRING ": listening on http://" + address + ":" +
             std::to_string(bound.port()) + "/ (" + std::to_string(threads_) + " threads)");
  return true;
}

void Server::accept() {
  acceptor_.async_accept(pick_context(), [this](beast::error_code ec, tcp::socket socket) {
    if (stopping()) return;
    if (ec) {
      // Out of descriptors, say: try again a little later, not in a busy loop.
      log_.event("accept: " + ec.message());
      retry_.expires_after(std::chrono::milliseconds(50));
      retry_.async_wait([this](beast::error_code wait) {
        if (!wait && !stopping()) accept();
      });
      return;
    }
    std::size_t open;
    {
      std::lock_guard lock(sessions_mutex_);
      open = sessions_.size();
    }
    if (open >= options_.max_connections) {
      service_.metrics().connection_refused();
      Refusal::start(std::move(socket), options_.max_connections);
    } else {
      socket.set_option(tcp::no_delay(true), ec);  // a keep-alive client would wait ~40 ms per answer
      auto session = std::make_shared<Session>(*this, std::move(socket));
      opened(session.get(), session);
      session->start();
    }
    accept();
  });
}

void Server::stop() {
  if (stopping_.exchange(true)) return;
  log_.event("stopping: no new connections; the requests in flight finish");
  beast::error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
  guards_.clear();  // each loop ends once its connections have
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(sessions_mutex_);
    for (auto& [key, weak] : sessions_)
      if (auto s = weak.lock()) open.push_back(std::move(s));
  }
  for (auto& s : open) s->stop();
}

int Server::run() {
  if (!listen()) return 2;
  // Enough descriptors for the connection cap, where the hard limit allows.
  rlimit files{};
  const rlim_t wanted = options_.max_connections + Refusal::kRefusing + 64;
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
  for (unsigned i = 1; i < threads_; ++i) threads.emplace_back([this, i] { contexts_[i]->run(); });
  contexts_[0]->run();
  for (std::thread& t : threads) t.join();
  workers_.join();
  log_.event("stopped");
  log_.close();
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
  Server server(options);
  bound_allocator(server.threads());
  return server.run();
}

}  // namespace vornax21::serve
