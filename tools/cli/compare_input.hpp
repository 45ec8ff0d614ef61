// A record file read front to back in large chunks, in constant memory, for
// the comparison. Files are read with read(), not mapped, so that a file
// that shrinks while it is read is an error message and not a SIGBUS.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framing.hpp"

namespace vornax21::cli::compare {

// A file whose framing was judged on its first chunk turned out to have
// another one further on (its length fits more than one framing and the
// boundaries of the first did not hold): the comparison starts again with
// the file judged whole first.
struct FramingChanged {
  std::string name;
};

class RecordReader {
 public:
  // `path` "-" reads stdin. `judge_whole_file`: read a file once through to
  // decide its framing before handing out records (after FramingChanged).
  RecordReader(const std::string& path, Framing forced, bool judge_whole_file, std::size_t chunk_records);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  const std::string& name() const { return name_; }
  Framing framing() const { return framing_; }
  std::size_t stride() const { return stride_of(framing_); }
  // Records of a file (nothing for a stream, whose length is not known).
  std::optional<std::uint64_t> records() const;

  // The next whole records, at most `max` of them and fewer only at the end
  // of the input, as their bytes (separators included). Valid until the
  // next call. Throws InputError for a record that does not fit the
  // framing, FramingChanged as above.
  std::string_view next(std::size_t max);
  // At the end: refuses a stream that ended inside a record and a file
  // whose size changed while it was read.
  void finish();

 private:
  // Reads up to n bytes (fewer only at the end), feeding a framing still
  // being judged.
  std::size_t read_more(char* dest, std::size_t n);
  void judge(std::uint64_t offset, std::string_view bytes);

  std::string name_;
  int fd_ = -1;
  bool owned_ = false;
  bool file_ = false;
  std::uint64_t size_ = 0;        // a file's size when opened
  std::uint64_t read_ = 0;        // bytes read so far
  std::uint64_t handed_out_ = 0;  // records handed out so far
  Framing framing_ = Framing::fixed;
  std::optional<FramingScan> scan_;  // while the framing is still being judged
  bool judging_whole_ = false;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;  // the bytes read and not yet handed out
};

}  // namespace vornax21::cli::compare
