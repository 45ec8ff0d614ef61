// One connection of the service, on its own strand: it waits for a request
// without holding a thread, reads the head under the request's deadline,
// asks the Service whether the request is admitted (a refusal goes out
// before any of the body is read), then reads the body and answers. The
// streaming of /v1/batch is a BatchSession's (batch_session.hpp), the kind
// of Session the server makes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serve/http.hpp"
#include "serve/service.hpp"

namespace vornax21::serve {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(ServerState& server, tcp::socket socket);
  virtual ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void start();
  // SIGTERM: a connection waiting for a request closes; one in a request
  // finishes it and then closes.
  void stop();

 protected:
  // ------------------------------------------------ deadlines

  // One timer watches the read and the write in progress. It is moved only
  // when a deadline comes earlier than it; when it fires early (a deadline
  // moved later meanwhile) it sets itself again. So a keep-alive connection
  // does not reset a timer for every request.
  static constexpr Clock::time_point kNever = Clock::time_point::max();

  void start_read(Clock::time_point deadline);
  // A write that the client must take within the timeout, or (`timed`
  // false) one that may wait while the client is still sending its body.
  void start_write(bool timed = true);
  // A batch's write may wait without a deadline only while a read of its
  // body is in progress (under the read's own deadline): whenever reading
  // stops (the body is in, the spool is at its cap, the batch has failed,
  // the disk is full) the client must take its results within the timeout.
  void time_write();
  void untime_write();

  // ------------------------------------------------ requests

  // Between requests: the connection waits for the next one's first bytes
  // for the keep-alive time, holding no thread.
  void wait_request();
  void refuse_timeout();
  // Writes a whole response. `unread` says that the body (or some of it) was
  // not read: the connection closes after the answer.
  void send(Response response, bool unread);
  // The request is answered (or cut off, `note` saying why): counted and logged.
  void finish_request(std::string_view note = {});
  // Whether the connection is kept for another request after this answer.
  bool keeps_alive() const { return keep_alive_ && !server_.stopping.load(); }
  // Once an answer is written (`ec` how the write ended): the next request
  // when `keep`, else the connection lingers and closes (at once after a
  // failed write).
  void after_response(beast::error_code ec, bool keep);
  // A body whose chunked encoding is not valid HTTP: 400, and closed.
  void refuse_bad_chunking();

  // ------------------------------------------------ closing

  // After an answer that closes the connection: the client may still be
  // sending the body that was not read; reading it for a moment lets the
  // answer reach the client instead of a reset.
  void linger();
  void close();

  // ------------------------------------------------ the streaming batch

  // A /v1/batch request whose head was admitted: its body is read from here on.
  virtual void start_batch() = 0;
  // A client has not taken its answer within the timeout.
  virtual void on_write_timeout() { close(); }
  // The connection has closed.
  virtual void on_closed() {}

  ServerState& server_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
  bool reading_ = false, writing_ = false, timed_out_ = false, closed_ = false;
  bool keep_alive_ = false;
  unsigned version_ = 11;
  Clock::time_point deadline_;
  std::optional<http::request_parser<http::empty_body>> head_;
  Admission admission_;
  unsigned status_ = 0;
  std::uint64_t bytes_out_ = 0;

 private:
  void watch();
  void on_timer();
  void read_head();
  void on_head(beast::error_code ec);
  // "100 Continue": the client waits for it before it sends the body.
  void send_continue();
  void start_body();
  void on_body(beast::error_code ec);
  void drain();

  net::steady_timer timer_;
  Clock::time_point timer_at_ = kNever, read_deadline_ = kNever, write_deadline_ = kNever;
  std::string peer_;
  bool idle_ = false;
  bool write_may_wait_ = false;
  Clock::time_point started_;
  std::optional<http::request_parser<http::string_body>> whole_;
  std::string method_, target_;
};

}  // namespace vornax21::serve
