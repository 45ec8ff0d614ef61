// A Session that streams /v1/batch: the body is cut into chunks as it
// arrives (batch.hpp), the worker threads calculate them while earlier
// results are being written, and the results go out in the body's order
// through a spool (spool.hpp) that lets the body be read on whatever the
// client does, in bounded memory. Every connection of the server is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "serve/batch.hpp"
#include "serve/session.hpp"

namespace vornax21::serve {

class BatchSession final : public Session {
 public:
  BatchSession(ServerState& server, tcp::socket socket);

 private:
  struct Batch;

  void start_batch() override;
  void on_write_timeout() override;
  void on_closed() override;
  // This session, for the handlers that keep it alive.
  std::shared_ptr<BatchSession> shared() { return std::static_pointer_cast<BatchSession>(shared_from_this()); }

  // The chunks of this batch in calculation at once, at most.
  std::size_t session_chunk_cap() const { return server_.threads + 1; }

  // Hands ready chunks to the workers; false when none may go now.
  bool dispatch();

  void batch_read();

  // The spool holds as much as it may: of this batch (--max-spool), or in
  // the temporary files of all batches together (--max-spool-total).
  bool spool_full(const Batch& b);

  // Reads the next piece of a batch body, unless reading must wait.
  void read_batch_body();

  // The results fill the spool's memory: a client that reads as it sends
  // gets the body read as fast as it takes the results. One that has not
  // taken anything for a while sends its whole body first: the results
  // then go to the spool's file and the body is read on.
  void wait_for_writer();

  // `got` body bytes have arrived in the splitter's room.
  void on_batch_read(const std::shared_ptr<Batch>& batch, beast::error_code ec, std::size_t got);

  void on_calculated(const std::shared_ptr<Batch>& batch, std::uint64_t sequence, Chunk chunk);

  // Takes a calculated chunk's results into the spool; false when the
  // request was answered with a refusal instead.
  bool emit(Chunk& chunk);

  void send_batch_header();

  void batch_write();

  // The response has begun and cannot be finished: it ends without its last
  // chunk, which tells the client that it is incomplete.
  void abort_batch(const std::string& why);

  // Operations still in progress on the batch's buffers keep it alive; their
  // handlers see that it is no longer the session's and do nothing.
  void drop_batch() { batch_.reset(); }

  net::steady_timer stall_timer_;  // how long the writer has not progressed
  // Shared with the operations in progress on its buffers, which may
  // outlive the request (a refused or cut-off batch).
  std::shared_ptr<Batch> batch_;
};

}  // namespace vornax21::serve
