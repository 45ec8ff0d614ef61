/*
 * Reads a file or stdin front to back through one fixed buffer and hands out whole records. The
 * constructor opens the input and settles a framing: forced, judged on a stream's first bytes, or
 * judged by a scan of a regular file. next() then refills the buffer through read_more(), which
 * feeds judge() while the scan is open, so that a later chunk can still overturn the framing by
 * throwing FramingChanged. finish() belongs after the last next(), since it checks totals.
 */
#include "compare_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vornax21::cli::compare {

namespace {

constexpr std::size_t kStreamHead = 64 * 1024;  // what a stream's framing is judged on, as batch does

std::string errno_text() { return std::strerror(errno); }

}  // namespace

RecordReader::RecordReader(const std::string& path, Framing forced, bool judge_whole_file, std::size_t chunk_records)
    : name_(path == "-" ? "stdin" : path) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw InputError(path + ": cannot open: " + errno_text());
    owned_ = true;
  }
  struct stat st{};
  if (::fstat(fd_, &st) != 0) throw InputError(name_ + ": cannot read: " + errno_text());
  if (S_ISDIR(st.st_mode)) throw InputError(name_ + ": is a directory, not a record file");
  file_ = S_ISREG(st.st_mode);
  // Sized with the crlf stride because the framing is not known yet; the stride added at the end
  // leaves room for part of a record carried over in front of a full chunk.
  buffer_.resize(std::max(chunk_records * stride_of(Framing::crlf), kStreamHead) + stride_of(Framing::crlf));

  if (!file_) {
    // A stream cannot be rewound, so its head stays in the buffer for next() to hand out.
    // read_more() comes short only at the end of the input, so end_ below 64 KiB means the whole
    // stream has been seen.
    end_ = read_more(buffer_.data(), kStreamHead);
    framing_ = FramingScan::judge_stream(name_, {buffer_.data(), end_}, end_ < kStreamHead, forced);
    return;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (forced != Framing::detect) {
    framing_ = forced;
    check_whole_records(name_, size_, framing_);
    return;
  }
  scan_.emplace(size_, Framing::detect);
  framing_ = Framing::detect;
  if (judge_whole_file) {
    // Through the whole file, or until one framing is left, then back to the start.
    judging_whole_ = true;
    while (scan_ && read_ < size_) read_more(buffer_.data(), buffer_.size());
    // judge() drops the scan once it is decided; one still open here has been fed the whole file
    // and gives its final answer.
    if (scan_) framing_ = scan_->result(name_);
    scan_.reset();
    judging_whole_ = false;
    if (::lseek(fd_, 0, SEEK_SET) != 0) throw InputError(name_ + ": cannot read it again from the start: " + errno_text());
    read_ = 0;
    return;
  }
  // The first chunk gives a framing to start with; the rest of the file is
  // judged as it is read.
  end_ = read_more(buffer_.data(), buffer_.size());
  // Still detect means judge() has not run, because the file is empty.
  if (framing_ == Framing::detect) framing_ = scan_ ? scan_->result(name_) : Framing::fixed;
}

RecordReader::~RecordReader() {
  if (owned_) ::close(fd_);
}

std::optional<std::uint64_t> RecordReader::records() const {
  return file_ ? std::optional<std::uint64_t>(size_ / stride()) : std::nullopt;
}

void RecordReader::judge(std::uint64_t offset, std::string_view bytes) {
  const bool undecided = scan_->feed(offset, bytes);
  const Framing now = scan_->result(name_);  // InputError when no framing fits any more
  if (!undecided) scan_.reset();
  if (framing_ == Framing::detect || judging_whole_)
    framing_ = now;
  else if (now != framing_)
    throw FramingChanged{name_};
}

std::size_t RecordReader::read_more(char* dest, std::size_t n) {
  // Bytes appended after the file was opened are not read; finish() notices the new size.
  if (file_) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - read_));
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd_, dest + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw InputError(name_ + ": cannot read at offset " + std::to_string(read_ + got) + ": " + errno_text());
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (file_ && got < n)
    throw InputError(name_ + ": changed while it was read: it ends at offset " + std::to_string(read_ + got) +
                     ", not at its " + std::to_string(size_) + " bytes");
  // judge() needs the offset of dest's first byte, so read_ is advanced after it.
  if (scan_ && got > 0) judge(read_, {dest, got});
  read_ += got;
  return got;
}

std::string_view RecordReader::next(std::size_t max) {
  // This stride holds for the whole call: a refill may throw FramingChanged but does not replace
  // framing_.
  const std::size_t stride = this->stride();
  const std::size_t want = std::min(max * stride, buffer_.size() / stride * stride);
  if (end_ - begin_ < want) {
    // What is left of the last chunk (part of a record) moves to the front.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    end_ += read_more(buffer_.data() + end_, buffer_.size() - end_);
  }
  // With a stride of 100, want 300 and 250 bytes buffered, count is 2 and the last 50 bytes wait
  // for the next call.
  const std::size_t count = std::min(want, end_ - begin_) / stride;
  const char* first = buffer_.data() + begin_;
  for (std::size_t k = 0; k < count; ++k) check_separator(name_, first + k * stride, handed_out_ + k, framing_);
  begin_ += count * stride;
  handed_out_ += count;
  return {first, count * stride};
}

void RecordReader::finish() {
  if (!file_) {
    check_whole_records(name_, read_, framing_);
    return;
  }
  struct stat st{};
  if (::fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) != size_)
    throw InputError(name_ + ": changed while it was read: " + std::to_string(size_) + " bytes when opened, " +
                     std::to_string(st.st_size) + " now");
}

}  // namespace vornax21::cli::compare
