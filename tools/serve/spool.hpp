// The results of a batch waiting to be written to the client, in order. Up
// to a memory cap they are kept in memory; beyond it, once the file is
// allowed (a client that sends its whole body before it reads the
// response), they go to an unlinked temporary file and are read back from it
// in order. So the service can keep reading the body whatever the client
// does, in bounded memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace vornax21::serve {

class OutputSpool {
 public:
  // Up to `memory_cap` bytes wait in memory; `file_bytes` counts the bytes
  // waiting in the file, shared by the spools of all requests.
  OutputSpool(std::size_t memory_cap, std::atomic<std::int64_t>& file_bytes)
      : memory_cap_(memory_cap), file_bytes_(file_bytes) {}
  ~OutputSpool();
  OutputSpool(const OutputSpool&) = delete;
  OutputSpool& operator=(const OutputSpool&) = delete;

  // Appends bytes after everything pushed before: in memory while under the
  // cap or while the file is not allowed, else in the file. Throws
  // std::runtime_error when the temporary file cannot be written.
  void push(std::string bytes);
  // From now on, bytes over the cap go to the file.
  void allow_file() { file_allowed_ = true; }
  bool file_allowed() const { return file_allowed_; }
  bool over_cap() const { return memory_bytes_ >= memory_cap_; }
  bool empty() const { return memory_bytes_ == 0 && file_unread() == 0; }
  // The next bytes in order, at most about `most` (a piece pushed whole may be
  // longer), taken out of the spool.
  std::string next(std::size_t most);
  // Bytes waiting in memory and in the file.
  std::uint64_t waiting() const { return memory_bytes_ + file_unread(); }

 private:
  std::uint64_t file_unread() const { return file_written_ - file_read_; }
  void account(std::int64_t change) {
    file_bytes_.fetch_add(change, std::memory_order_relaxed);
  }

  std::size_t memory_cap_;
  std::atomic<std::int64_t>& file_bytes_;
  bool file_allowed_ = false;
  std::deque<std::string> memory_;  // before the file's bytes, in order
  std::size_t memory_bytes_ = 0;
  int fd_ = -1;
  std::uint64_t file_written_ = 0, file_read_ = 0;
};

}  // namespace vornax21::serve
