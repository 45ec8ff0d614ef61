/*
 * Hands out an input's whole records in chunks, all by one framing settled in the constructor. A
 * file is settled by scanning blocks of it, a stream by its first bytes, which stay in head_ until
 * they are given out. For a stream, fetch empties head_ before it reads on and counts the bytes in
 * consumed_, so its calls depend on their order; for a file it works from the index and changes no
 * member. check tests the separators of records already fetched.
 */
#include "io/records.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vornax21::io {

RecordInput::RecordInput(const std::string& path, Framing forced) : input_(path) {
  if (input_.is_file()) {
    // Only while more than one framing fits is the file scanned ahead;
    // once one is left, its separators are checked as the records are read.
    FramingScan scan(input_.size(), forced);
    std::vector<char> block;
    for (std::uint64_t at = 0; scan.feed(at, {}) && at < input_.size();) {
      if (block.empty()) block.resize(1 << 20);
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), input_.size() - at));
      input_.read_at(at, block.data(), n);
      if (!scan.feed(at, {block.data(), n})) break;
      at += n;
    }
    framing_ = scan.result(name());
    check_whole_records(name(), input_.size(), framing_);
  } else {
    head_.resize(kStreamHead);
    // The second resize cuts the head to what was read. A head shorter than kStreamHead is taken
    // as the whole stream, so just a full one under detect leaves a framing that later bytes can
    // disprove.
    head_.resize(input_.read(head_.data(), head_.size()));
    framing_ = FramingScan::judge_stream(name(), head_, head_.size() < kStreamHead, forced);
    judged_ = forced == Framing::detect && head_.size() == kStreamHead;
  }
}

std::size_t RecordInput::fetch(std::size_t index, std::size_t per_chunk, char* dest) {
  const std::size_t want = per_chunk * stride();
  if (input_.is_file()) {
    const std::uint64_t begin = static_cast<std::uint64_t>(index) * want;
    if (begin >= input_.size()) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(want, input_.size() - begin));
    input_.read_at(begin, dest, n);
    return n / stride();
  }
  std::size_t got = std::min(head_.size() - head_used_, want);
  std::memcpy(dest, head_.data() + head_used_, got);
  head_used_ += got;
  if (head_used_ == head_.size() && !head_.empty()) {
    std::string().swap(head_);
    head_used_ = 0;
  }
  if (got < want) got += input_.read(dest + got, want - got);
  consumed_ += got;
  if (got % stride() != 0) {
    // The first fault in input order: a wrong separator among the whole
    // records before the short one at the end.
    check(dest, (consumed_ - got) / stride(), got / stride());
    check_whole_records(name(), consumed_, framing_);
  }
  return got / stride();
}

void RecordInput::check(const char* records, std::uint64_t first, std::size_t count) const {
  try {
    for (std::size_t k = 0; k < count; ++k) check_separator(name(), records + k * stride(), first + k, framing_);
  } catch (const InputError& e) {
    // After a judged framing, a wrong separator may mean that the judgement failed and not the
    // input, hence the other error type.
    if (!judged_) throw;
    throw RunError(std::string(e.what()) + ": the framing judged on the first " + std::to_string(kStreamHead) +
                   " bytes (" + describe(framing_) + ") does not hold; give --framing");
  }
}

}  // namespace vornax21::io
