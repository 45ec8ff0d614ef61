// Record files for every command that reads them (batch, decode): the
// framing decided by the length and every record boundary (framing.hpp),
// the records handed out chunk by chunk in constant memory, and a file that
// changes while it is read refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "io/files.hpp"
#include "io/framing.hpp"

namespace vornax21::io {

class RecordInput {
 public:
  // A stream's framing is judged on this many first bytes.
  static constexpr std::size_t kStreamHead = 64 * 1024;

  // Opens the input and decides its framing (`forced` unless detect):
  // RunError when it cannot be opened, InputError when it is not a file of
  // whole records.
  RecordInput(const std::string& path, Framing forced);

  Framing framing() const { return framing_; }
  std::size_t stride() const { return stride_of(framing_); }
  const std::string& name() const { return input_.name(); }
  bool is_file() const { return input_.is_file(); }
  // A file's number of records; nothing for a stream.
  std::optional<std::uint64_t> records() const {
    return is_file() ? std::optional<std::uint64_t>(input_.size() / stride()) : std::nullopt;
  }

  // Copies the records of chunk `index` (chunks of `per_chunk` records)
  // into dest and returns their number, fewer than per_chunk only for the
  // last chunk. A file's chunks may be fetched in any order from several
  // threads at once; a stream's in order, one at a time. A stream that ends
  // in the middle of a record is refused.
  std::size_t fetch(std::size_t index, std::size_t per_chunk, char* dest);

  // Refuses a record of `count` fetched ones (the first of them record
  // `first`, from 0) whose separator is not the framing's: InputError, or
  // RunError for a stream whose framing was judged on its first bytes.
  void check(const char* records, std::uint64_t first, std::size_t count) const;

  // Once every record was fetched: InputError when the file changed.
  void finish() const { input_.finish(); }

 private:
  InputFile input_;
  Framing framing_ = Framing::fixed;
  bool judged_ = false;  // a stream's framing judged on its head
  std::string head_;
  std::size_t head_used_ = 0;
  std::uint64_t consumed_ = 0;
};

}  // namespace vornax21::io
