#include "serve/batch_session.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <utility>

#include "serve/spool.hpp"

namespace vornax21::serve {

namespace {

constexpr std::uint64_t kBatchProgressBytes = 1 << 20;  // a batch body earns another deadline per MiB
constexpr std::size_t kWritePiece = 256 * 1024;
constexpr std::size_t kReadBuffer = 64 * 1024;  // what one read of a chunked batch body takes at most
// A batch client that takes no results for this long while the spool's memory
// is full is sending its whole body first.
constexpr auto kWriterStall = std::chrono::milliseconds(50);
constexpr std::size_t kSpoolMemory = 4 << 20;  // a batch's results waiting in memory, before its file

}  // namespace

struct BatchSession::Batch {
  Batch(const BatchPlan& batch_plan, const Limits& limits, std::optional<std::uint64_t> length,
        std::atomic<std::int64_t>& file_bytes)
      : plan(std::make_shared<const BatchPlan>(batch_plan)), splitter(batch_plan, limits, length),
        spool(kSpoolMemory, file_bytes) {}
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

BatchSession::BatchSession(ServerState& server, tcp::socket socket)
    : Session(server, std::move(socket)), stall_timer_(socket_.get_executor()) {}

void BatchSession::on_write_timeout() {
  if (batch_) return abort_batch("its results were not taken within the timeout");
  close();
}

void BatchSession::on_closed() {
  stall_timer_.cancel();
  drop_batch();
}

void BatchSession::start_batch() {
  const std::optional<std::uint64_t> length =
      head_->content_length() ? std::optional<std::uint64_t>(*head_->content_length()) : std::nullopt;
  batch_ = std::make_shared<Batch>(admission_.batch, server_.service.limits(), length,
                                   server_.service.metrics().spool_file_bytes());
  if (length) batch_->left = *length;
  else batch_->parser.emplace(std::move(*head_));
  head_.reset();
  // The parser's reads are as large as the buffer's room: a small one
  // would take a body 1 KiB at a time.
  if (!length) buffer_.reserve(kReadBuffer);
  batch_->deadline = deadline_;
  batch_read();
}

bool BatchSession::dispatch() {
  Batch& b = *batch_;
  while (b.splitter.ready()) {
    if (b.in_flight >= session_chunk_cap()) return false;
    if (!server_.budget.try_acquire([weak = std::weak_ptr<BatchSession>(shared())] {
          if (auto self = weak.lock()) net::post(self->socket_.get_executor(), [self] { self->batch_read(); });
        }))
      return false;
    Chunk chunk = b.splitter.take();
    const std::uint64_t sequence = b.next_sequence++;
    ++b.in_flight;
    net::post(server_.workers, [self = shared(), batch = batch_, sequence, chunk = std::move(chunk)]() mutable {
      calculate_chunk(*batch->plan, self->server_.service.limits(), chunk);
      self->server_.budget.release();
      net::post(self->socket_.get_executor(), [self, batch, sequence, chunk = std::move(chunk)]() mutable {
        self->on_calculated(batch, sequence, std::move(chunk));
      });
    });
  }
  return true;
}

void BatchSession::batch_read() {
  read_batch_body();
  if (reading_) untime_write();
  else time_write();
}

bool BatchSession::spool_full(const Batch& b) {
  const ServerOptions& o = server_.options;
  if (b.spool.waiting() >= o.max_spool) return true;
  return b.spool.over_cap() && b.spool.file_allowed() &&
         server_.service.metrics().spool_file_bytes().load(std::memory_order_relaxed) >=
             static_cast<std::int64_t>(o.max_spool_total);
}

void BatchSession::read_batch_body() {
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
    b.deadline = std::max(b.deadline, Clock::now() + std::chrono::seconds(server_.options.timeout_seconds));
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
                            [self = shared(), batch = batch_](beast::error_code ec, std::size_t n) {
                              self->on_batch_read(batch, ec, n);
                            });
    return;
  }
  b.parser->get().body().data = room.data();
  b.parser->get().body().size = room.size();
  start_read(b.deadline);
  http::async_read_some(socket_, buffer_, *b.parser,
                        [self = shared(), batch = batch_](beast::error_code ec, std::size_t) {
                          self->on_batch_read(batch, ec, batch->room - batch->parser->get().body().size);
                        });
}

void BatchSession::wait_for_writer() {
  Batch& b = *batch_;
  b.paused = true;
  if (b.waiting_for_writer) return;
  b.waiting_for_writer = true;
  const auto check = [self = shared(), batch = batch_] {
    if (batch != self->batch_ || self->closed_ || !batch->waiting_for_writer) return false;
    if (Clock::now() - batch->last_write < kWriterStall) return false;
    batch->waiting_for_writer = false;
    batch->spool.allow_file();
    self->batch_read();
    return true;
  };
  stall_timer_.expires_after(kWriterStall);
  stall_timer_.async_wait([self = shared(), batch = batch_, check](beast::error_code ec) {
    if (ec || batch != self->batch_ || !batch->waiting_for_writer) return;
    if (!check()) {
      // Writes went on meanwhile: look again later.
      batch->waiting_for_writer = false;
      self->batch_read();
    }
  });
}

void BatchSession::on_batch_read(const std::shared_ptr<Batch>& batch, beast::error_code ec, std::size_t got) {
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
      return refuse_bad_chunking();
    return abort_batch("the client went away");
  }
  b.splitter.commit(got);
  if (b.left) *b.left -= got;
  b.since_progress += got;
  if (b.since_progress >= kBatchProgressBytes) {
    b.since_progress = 0;
    b.deadline = Clock::now() + std::chrono::seconds(server_.options.timeout_seconds);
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

void BatchSession::on_calculated(const std::shared_ptr<Batch>& batch, std::uint64_t sequence, Chunk chunk) {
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

bool BatchSession::emit(Chunk& chunk) {
  Batch& b = *batch_;
  server_.service.metrics().record_results(chunk.tally);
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
    server_.log.event(std::string("batch: ") + e.what());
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

void BatchSession::send_batch_header() {
  Batch& b = *batch_;
  b.response.emplace(http::status::ok, version_);
  b.response->set(http::field::content_type, admission_.batch.kind == BatchKind::records ? "application/octet-stream"
                                                                                            : "application/x-ndjson");
  common_headers(*b.response);
  // HTTP/1.0 has no chunks: the end of the body is the end of the connection.
  if (version_ >= 11) b.response->chunked(true);
  else keep_alive_ = false;
  b.response->keep_alive(keeps_alive());
  b.serializer.emplace(*b.response);
  b.header_writing = true;
  status_ = 200;
  start_write(b.splitter.ended() || b.failed || !reading_);
  http::async_write_header(socket_, *b.serializer, [self = shared(), batch = batch_](beast::error_code ec, std::size_t) {
    if (batch != self->batch_) return;
    self->writing_ = false;
    if (self->closed_) return;
    if (ec) return self->abort_batch("the client went away");
    self->batch_->header_writing = false;
    self->batch_->header_sent = true;
    self->batch_write();
  });
}

void BatchSession::batch_write() {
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
      server_.log.event(std::string("batch: ") + e.what());
      return abort_batch("its temporary file could not be read");
    }
    bytes_out_ += b.piece.size();
    // While the body still arrives, a client may read nothing yet: the
    // results wait in the spool. Once it is in, the client must read.
    start_write(reading_over || !reading_);
    const auto done = [self = shared(), batch = batch_](beast::error_code ec, std::size_t) {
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
  const bool keep = keeps_alive();  // false for HTTP/1.0, since its header went out
  const auto finished = [self = shared(), batch = batch_, keep](beast::error_code ec, std::size_t) {
    if (batch != self->batch_) return;
    self->writing_ = false;
    if (self->closed_) return;
    self->drop_batch();
    self->finish_request();
    self->after_response(ec, keep);
  };
  start_write();
  if (version_ >= 11) net::async_write(socket_, http::make_chunk_last(), finished);
  else net::post(socket_.get_executor(), [finished] { finished({}, 0); });
}

void BatchSession::abort_batch(const std::string& why) {
  server_.service.metrics().batch_aborted();
  finish_request(why);
  close();
}

}  // namespace vornax21::serve
