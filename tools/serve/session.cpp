/*
 * Drives one connection as a chain of asynchronous steps in which a completion handler starts the
 * next: wait_request, read_head, on_head, then a refusal or start_body, on_body and the service's
 * answer. Every answer here leaves through send, and after_response then waits for the next
 * request or lingers and closes. Handlers hold a shared pointer to the session, which keeps it
 * alive while an operation is pending. A single timer covers reading and writing, and the flags
 * timed_out_ and closed_ tell a handler that runs late what has happened meanwhile.
 */
#include "serve/session.hpp"

#include <array>
#include <chrono>
#include <limits>
#include <utility>

namespace vornax21::serve {

namespace {

constexpr std::size_t kFirstRead = 4096;  // the first read of a request
constexpr std::uint64_t kNoBodyLimit = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// timer_ takes its executor from socket_, not from the moved-from parameter; this relies on
// socket_ being declared before timer_. A peer that is already gone gives an error here and is
// logged as "?".
Session::Session(ServerState& server, tcp::socket socket)
    : server_(server), socket_(std::move(socket)), timer_(socket_.get_executor()) {
  beast::error_code ec;
  const tcp::endpoint remote = socket_.remote_endpoint(ec);
  peer_ = ec ? std::string("?") : remote.address().to_string() + ":" + std::to_string(remote.port());
  server_.service.metrics().connection_opened();
}

// Runs when the last shared pointer is released, often the one in a finished handler, so the
// connection counts as open until then.
Session::~Session() {
  server_.service.metrics().connection_closed();
  server_.sessions.remove(this);
}

// Kept apart from the constructor because shared_from_this needs a shared_ptr that already owns
// the session.
void Session::start() {
  net::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->wait_request(); });
}

// Posted to the socket's executor, where the handlers change idle_. A request in progress is left
// alone: keeps_alive and wait_request look at server_.stopping when it ends.
void Session::stop() {
  net::post(socket_.get_executor(), [self = shared_from_this()] {
    if (self->idle_) self->close();
  });
}

// ---------------------------------------------------------------- deadlines

void Session::start_read(Clock::time_point deadline) {
  reading_ = true;
  read_deadline_ = deadline;
  watch();
}

void Session::start_write(bool timed) {
  writing_ = true;
  write_may_wait_ = !timed;
  write_deadline_ = timed ? Clock::now() + std::chrono::seconds(server_.options.timeout_seconds) : kNever;
  watch();
}

void Session::time_write() {
  if (writing_ && write_deadline_ == kNever) {
    write_deadline_ = Clock::now() + std::chrono::seconds(server_.options.timeout_seconds);
    watch();
  }
}

void Session::untime_write() {
  // Only a write begun untimed may lose its deadline again; one begun with a deadline keeps it.
  if (writing_ && write_may_wait_) write_deadline_ = kNever;
}

void Session::watch() {
  const Clock::time_point next = std::min(reading_ ? read_deadline_ : kNever, writing_ ? write_deadline_ : kNever);
  // With the timer set for second 30 and the nearest deadline now at 45, nothing happens here:
  // on_timer runs at 30, finds no deadline passed and calls watch, which sets 45. A deadline at 20
  // would move the timer at once.
  if (next == kNever || timer_at_ <= next || closed_) return;
  timer_at_ = next;
  // Setting a new expiry cancels the pending wait, whose handler then gets an error and does
  // nothing.
  timer_.expires_at(next);
  timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->on_timer();
  });
}

void Session::on_timer() {
  timer_at_ = kNever;
  if (closed_) return;
  const Clock::time_point now = Clock::now();
  if (writing_ && now >= write_deadline_) {
    // A client that does not take its answer.
    return on_write_timeout();
  }
  // The timer sends no answer itself. Cancelling makes the pending read's handler run, and that
  // handler finds timed_out_ and chooses: a plain close between requests, a 408 within one.
  if (reading_ && now >= read_deadline_) {
    timed_out_ = true;
    beast::error_code ignored;
    socket_.cancel(ignored);
    return;
  }
  watch();
}

// ---------------------------------------------------------------- requests

void Session::wait_request() {
  if (closed_) return;
  if (server_.stopping.load()) return close();
  // Bytes already in the buffer belong to the next request, sent without waiting for the last
  // answer. Waiting on the socket instead could stall, as the client may have nothing more to
  // send.
  if (buffer_.size() > 0) return read_head();
  idle_ = true;
  timed_out_ = false;
  start_read(Clock::now() + std::chrono::seconds(server_.options.keep_alive_seconds));
  socket_.async_read_some(buffer_.prepare(kFirstRead), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    self->idle_ = false;
    self->reading_ = false;
    if (ec || self->timed_out_ || self->closed_) return self->close();
    self->buffer_.commit(n);
    self->read_head();
  });
}

void Session::read_head() {
  // The clock starts once bytes of the request are there, so keep-alive waiting is not counted.
  // deadline_ covers head and body together, since start_body reads under the same one.
  started_ = Clock::now();
  deadline_ = started_ + std::chrono::seconds(server_.options.timeout_seconds);
  status_ = 0;
  bytes_out_ = 0;
  method_.clear();
  target_.clear();
  timed_out_ = false;
  // A Beast parser handles a single message, so each request gets a new one.
  head_.emplace();
  head_->header_limit(static_cast<std::uint32_t>(server_.options.max_header));
  // No limit while the head is read: the admission decides the body's.
  // (Boost 1.74 takes boost::none for a value below every length.)
  head_->body_limit(kNoBodyLimit);
  start_read(deadline_);
  http::async_read_header(socket_, buffer_, *head_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->on_head(ec);
  });
}

void Session::on_head(beast::error_code ec) {
  reading_ = false;
  if (closed_) return;
  // Must come before the tests of ec: a cancelled read ends in operation_aborted, which below
  // closes the connection without a 408.
  if (timed_out_) return refuse_timeout();
  if (ec == http::error::header_limit) {
    method_ = "?";
    return send(error_response(431, json_codec::kind::too_large, {},
                               "the request line and headers are at most " +
                                   std::to_string(server_.options.max_header) + " bytes"),
                true);
  }
  // The client has gone or the socket was cancelled, so there is nobody to answer; the connection
  // closes without a log entry.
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
  // The parser is done after the head when no body follows. The refusals below pass has_body as
  // `unread`, so a refused request without a body can still keep its connection.
  head.has_body = !head_->is_done();
  // The host it is meant for: its one Host header, or the authority of an
  // absolute-form target ("GET http://127.0.0.1:8021/healthz").
  const std::size_t hosts = request.count(http::field::host);
  const std::optional<AbsoluteTarget> absolute = absolute_form(target_);
  if (absolute) head.target = absolute->origin;
  // version_ is 11 for HTTP/1.1 and 10 for HTTP/1.0: the older version may leave Host out, but two
  // Host headers are refused in both.
  if (hosts > 1 || (hosts == 0 && version_ >= 11))
    return send(error_response(400, kind::bad_request, {}, "an HTTP/1.1 request names its host in one Host header"),
                head.has_body);
  if ((hosts == 1 || absolute) &&
      !server_.hosts.allows(absolute ? absolute->authority : request[http::field::host]))
    return send(error_response(421, kind::misdirected_request, {},
                               "this service answers for localhost, its loopback addresses, its listen address "
                               "and the names given with --allow-host"),
                head.has_body);
  admission_ = server_.service.admit(head);
  if (admission_.refusal) return send(std::move(*admission_.refusal), head.has_body);
  if (head.has_body && beast::iequals(request[http::field::expect], "100-continue")) return send_continue();
  start_body();
}

// The handler holds `interim` because async_write keeps only a reference to it. This is not the
// request's final answer, so finish_request is not called.
void Session::send_continue() {
  auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, version_);
  start_write();
  http::async_write(socket_, *interim, [self = shared_from_this(), interim](beast::error_code ec, std::size_t) {
    self->writing_ = false;
    if (ec || self->closed_) return self->close();
    self->start_body();
  });
}

void Session::start_body() {
  if (admission_.endpoint == Endpoint::batch) return start_batch();
  // Building the string_body parser from the head's parser carries over the parsed head and
  // position, so reading continues where the header ended. Beast allows this only before any body
  // has been parsed.
  whole_.emplace(std::move(*head_));
  head_.reset();
  whole_->body_limit(admission_.body_limit.value_or(kNoBodyLimit));
  if (whole_->is_done()) return on_body({});
  start_read(deadline_);
  http::async_read(socket_, buffer_, *whole_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->on_body(ec);
  });
}

void Session::on_body(beast::error_code ec) {
  reading_ = false;
  if (closed_) return;
  if (timed_out_) return refuse_timeout();
  // body_limit has a value here, since kNoBodyLimit is too large to be exceeded.
  if (ec == http::error::body_limit)
    return send(error_response(413, json_codec::kind::too_large, {},
                               "a request body is at most " + std::to_string(*admission_.body_limit) + " bytes"),
                true);
  if (ec == net::error::eof || ec == http::error::partial_message || ec == net::error::connection_reset ||
      ec == net::error::operation_aborted)
    return close();
  if (ec) return refuse_bad_chunking();
  const std::string body = std::move(whole_->get().body());
  whole_.reset();
  send(server_.service.respond(admission_, body), false);
}

void Session::refuse_timeout() {
  keep_alive_ = false;
  send(error_response(408, kind::timeout, {},
                      "the request did not arrive within " + std::to_string(server_.options.timeout_seconds) +
                          " seconds"),
       true);
}

void Session::send(Response response, bool unread) {
  if (unread) keep_alive_ = false;
  auto message = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(response.status),
                                                                       version_ != 0 ? version_ : 11);
  message->set(http::field::content_type, response.content_type);
  common_headers(*message);
  for (const auto& [name, value] : response.headers) message->set(name, value);
  // Decided once and captured, so that the Connection header sent and what after_response does
  // agree even if the server begins stopping during the write.
  const bool keep = keeps_alive();
  message->keep_alive(keep);
  status_ = response.status;
  bytes_out_ = response.body.size();
  // A HEAD answer declares the length GET would have, but carries no body; prepare_payload would
  // set the length to 0.
  if (admission_.head_only && response.status == 200) {
    message->content_length(response.body.size());
  } else {
    message->body() = std::move(response.body);
    message->prepare_payload();
  }
  start_write();
  http::async_write(socket_, *message, [self = shared_from_this(), message, keep](beast::error_code ec, std::size_t) {
    self->writing_ = false;
    // Has to precede after_response, which may go straight into read_head for a buffered request
    // and clear the status, method and target being logged.
    self->finish_request();
    self->after_response(ec, keep);
  });
}

void Session::after_response(beast::error_code ec, bool keep) {
  if (ec || closed_) return close();
  if (!keep) return linger();
  wait_request();
}

void Session::refuse_bad_chunking() {
  send(error_response(400, kind::bad_request, {}, "the body is not valid HTTP (chunked encoding)"), true);
}

void Session::finish_request(std::string_view note) {
  const auto us = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_).count());
  server_.service.metrics().record_request(admission_.endpoint, status_, us);
  server_.log.request(peer_, method_.empty() ? std::string_view("?") : std::string_view(method_), target_, status_,
                        bytes_out_, us, note);
  // Reset so that a later request refused before admission is not counted under this one's
  // endpoint or treated as HEAD.
  admission_ = Admission{};
}

// ---------------------------------------------------------------- closing

void Session::linger() {
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  // After a 408 the flag is still set and would end drain on its first read. The deadline below is
  // set once for the whole drain, so a client that keeps sending cannot extend it.
  timed_out_ = false;
  start_read(Clock::now() + kLinger);
  drain();
}

void Session::drain() {
  if (closed_) return;
  auto sink = std::make_shared<std::array<char, 16384>>();
  socket_.async_read_some(net::buffer(*sink), [self = shared_from_this(), sink](beast::error_code ec, std::size_t) {
    if (ec || self->timed_out_) return self->close();
    self->drain();
  });
}

void Session::close() {
  if (closed_) return;
  // Set before anything else, so that close takes effect once, on_closed is called once, and
  // handlers of the cancelled operations see it.
  closed_ = true;
  reading_ = writing_ = idle_ = false;
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  // The pending wait holds a shared pointer; cancelling it lets the session be destroyed now
  // rather than at the deadline.
  timer_.cancel();
  on_closed();
}

}  // namespace vornax21::serve
