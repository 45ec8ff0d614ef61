// What the inputs and outputs of files.hpp do alike on every system: reading
// a file by offset, lines, the output buffer. The calls to the system are
// in files.cpp (POSIX) and files_windows.cpp.
#include <algorithm>
#include <cstring>

#include "io/files.hpp"

namespace vornax21::io {

std::string input_name(const std::string& path) { return path == "-" ? "stdin" : path; }

// ---------------------------------------------------------------- inputs

void InputFile::changed(const std::string& how) const {
  throw InputError(name_ + ": changed while it was read (" + how + "); read a copy that stays as it is");
}

std::size_t InputFile::read(char* dest, std::size_t n) {
  if (!is_file_) return read_stream(dest, n);
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - position_));
  read_at(position_, dest, want);
  position_ += want;
  return want;
}

void InputFile::check_unchanged(std::uint64_t size, std::int64_t mtime_sec, std::int64_t mtime_nsec) const {
  if (size != size_) changed("it had " + std::to_string(size_) + " bytes and has " + std::to_string(size));
  if (mtime_sec != mtime_sec_ || mtime_nsec != mtime_nsec_) changed("it was written to");
}

std::string read_small(const std::string& path, std::size_t limit) {
  InputFile in(path);
  std::string text(limit + 1, '\0');
  text.resize(in.read(text.data(), text.size()));
  if (text.size() <= limit) in.finish();
  return text;
}

bool LineReader::fill() {
  const std::size_t n = input_.read(buffer_.data() + end_, buffer_.size() - end_);
  end_ += n;
  eof_ = n == 0;
  return n > 0;
}

LineReader::Got LineReader::next(std::string& line, std::uint64_t& number) {
  std::size_t scanned = begin_;  // the bytes before it hold no newline
  for (;;) {
    const void* newline = std::memchr(buffer_.data() + scanned, '\n', end_ - scanned);
    if (newline != nullptr) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_.data());
      number = ++number_;
      line.assign(buffer_.data() + begin_, at - begin_);
      begin_ = at + 1;
      return Got::line;
    }
    if (end_ - begin_ > limit_) {
      // Too long: what is held is dropped, and the rest up to the next
      // newline is read past.
      number = ++number_;
      for (begin_ = end_ = 0; fill(); begin_ = end_ = 0) {
        newline = std::memchr(buffer_.data(), '\n', end_);
        if (newline != nullptr) {
          begin_ = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_.data()) + 1;
          break;
        }
      }
      return Got::too_long;
    }
    if (eof_) {
      if (begin_ == end_) return Got::end;
      number = ++number_;
      line.assign(buffer_.data() + begin_, end_ - begin_);
      begin_ = end_;
      return Got::line;
    }
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == buffer_.size()) buffer_.resize(std::min(2 * buffer_.size(), limit_ + 1));
    scanned = end_;
    fill();
  }
}

// ---------------------------------------------------------------- outputs

namespace {

constexpr std::size_t kOutputBuffer = 256 * 1024;

// `size` bytes into `buffer`, or, where they would outgrow it, the buffer
// to `put` first, and bytes of a buffer's size or more straight to `put`.
template <class Put>
void buffered(std::string& buffer, const char* bytes, std::size_t size, Put put) {
  if (buffer.size() + size <= kOutputBuffer) {
    buffer.append(bytes, size);
    return;
  }
  put(buffer.data(), buffer.size());
  buffer.clear();
  if (size >= kOutputBuffer) put(bytes, size);
  else buffer.append(bytes, size);
}

}  // namespace

void Output::flush() {
  put(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void Output::write(const void* data, std::size_t size) {
  if (finished_) throw std::logic_error(name() + ": written after it was finished");
  buffered(buffer_, static_cast<const char*>(data), size, [this](const char* d, std::size_t n) { put(d, n); });
}

// ---------------------------------------------------------------- held results

void HeldOutput::write(const void* data, std::size_t size) {
  buffered(buffer_, static_cast<const char*>(data), size, [this](const char* d, std::size_t n) { put(d, n); });
}

void HeldOutput::flush() {
  put(buffer_.data(), buffer_.size());
  buffer_.clear();
}

}  // namespace vornax21::io
