/*
 * Queues pieces of output and hands them back in order, from a deque first and then from a
 * temporary file tracked by a write and a read offset. Whatever is in memory is older than the
 * file's unread bytes: push keeps this by not using memory while the file has any, and next by
 * emptying memory first.
 */
#include "serve/spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "io/files.hpp"

namespace vornax21::serve {

namespace {

// pwrite may take only part of the data, so the loop advances until all is written.
void write_at(int fd, const char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("cannot write the batch's temporary file: ") + std::strerror(errno));
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
}

}  // namespace

// Gives unread bytes back to the shared count when a batch ends early.
OutputSpool::~OutputSpool() {
  account(-static_cast<std::int64_t>(file_unread()));
  if (fd_ >= 0) ::close(fd_);
}

void OutputSpool::push(std::string bytes) {
  if (bytes.empty()) return;
  // Once the file holds bytes, later ones follow them there, to keep the order.
  if (file_unread() == 0 && (memory_bytes_ + bytes.size() <= memory_cap_ || !file_allowed_)) {
    // With a cap of 100 and 60 bytes held, 40 more stay in memory; 41 go to the file if allowed.
    memory_bytes_ += bytes.size();
    memory_.push_back(std::move(bytes));
    return;
  }
  if (fd_ < 0) fd_ = io::anonymous_temporary_file("");
  write_at(fd_, bytes.data(), bytes.size(), file_written_);
  file_written_ += bytes.size();
  account(static_cast<std::int64_t>(bytes.size()));
}

std::string OutputSpool::next(std::size_t most) {
  if (!memory_.empty()) {
    std::string piece = std::move(memory_.front());
    memory_.pop_front();
    memory_bytes_ -= piece.size();
    return piece;
  }
  std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(most, file_unread())), '\0');
  std::size_t got = 0;
  while (got < piece.size()) {
    const ssize_t n = ::pread(fd_, piece.data() + got, piece.size() - got, static_cast<off_t>(file_read_ + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("cannot read the batch's temporary file: ") + std::strerror(errno));
    got += static_cast<std::size_t>(n);
  }
  file_read_ += got;
  account(-static_cast<std::int64_t>(got));
  // If truncating fails, both offsets stay equal and later bytes simply follow on.
  if (file_unread() == 0) {
    // Drained: the file starts again from nothing.
    if (::ftruncate(fd_, 0) == 0) file_written_ = file_read_ = 0;
  }
  return piece;
}

}  // namespace vornax21::serve
