// How 500-byte records follow one another in a file: back to back (fixed),
// each followed by "\n" (newline) or by "\r\n" (crlf).
//
// The framing of a file is decided by its length and by every record
// boundary, never by one byte: crlf when the length is a multiple of 502 and
// every pair at 500 + 502k is "\r\n"; else newline when the length is a
// multiple of 501 and every byte at 500 + 501k is "\n"; else fixed when the
// length is a multiple of 500; else the file is refused, naming the first
// offset at which no framing fits. A stream, whose length is not known, is
// judged on its first chunk by the same rule applied to the boundaries in it.
// An empty input (0 bytes) is zero records and has no framing: `empty`,
// whatever framing was asked for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/files.hpp"
#include "vornax21.h"

namespace vornax21::io {

enum class Framing { detect, fixed, newline, crlf, empty };

inline constexpr std::size_t kRecordSize = VORNAX21_CALC_RECORD_SIZE;

constexpr std::string_view separator_of(Framing f) {
  return f == Framing::crlf ? std::string_view("\r\n") : f == Framing::newline ? std::string_view("\n") : std::string_view();
}
constexpr std::size_t stride_of(Framing f) { return kRecordSize + separator_of(f).size(); }
constexpr std::string_view name_of(Framing f) {
  switch (f) {
    case Framing::detect: return "detect";
    case Framing::fixed: return "fixed";
    case Framing::newline: return "newline";
    case Framing::crlf: return "crlf";
    case Framing::empty: return "empty";
  }
  return "";
}
// "500-byte records each followed by \"\\r\\n\"" and the like, for messages;
// "empty" for an empty input.
std::string describe(Framing f);

// The framing of an input whose bytes arrive in order, chunk by chunk. Built
// with the input's size (a file) or without (a stream: the first chunk is
// judged as the whole input when the stream ends in it, else by the
// boundaries it holds). A forced framing is taken as it is; its records are
// checked as they are read (check_separator, check_whole_records).
class FramingScan {
 public:
  // A file of `size` bytes.
  FramingScan(std::uint64_t size, Framing forced);
  // A stream: `head` is its first chunk, `whole` says whether it ends there;
  // `name` names the stream in the error of a whole stream that no framing fits.
  static Framing judge_stream(const std::string& name, std::string_view head, bool whole, Framing forced);

  // The next bytes of the input, starting at `offset` (every byte from 0 on,
  // in order). Returns false once the outcome cannot change any more, so
  // that the caller may stop reading: one framing is left (whose separators
  // the caller then checks as it reads the records), or none and the place
  // where the refusal says none fits is known.
  bool feed(std::uint64_t offset, std::string_view bytes);
  // The framing, or InputError naming `name`, the first offset at which no
  // framing fits and why.
  Framing result(const std::string& name) const;
  // Whether `f` (a framing the user gave) fits every byte fed so far, and
  // the record length; InputError naming `name`, the record and why not.
  void check_fits(Framing f, const std::string& name) const;

 private:
  // A framing stops fitting at its first wrong separator or at the start of
  // a short last record, whichever comes first.
  struct Candidate {
    Framing framing = Framing::fixed;
    std::uint64_t short_at = kNever;      // the start of a short last record
    std::uint64_t separator_at = kNever;  // the first wrong separator
    std::string why_short, why_separator;

    bool fits() const { return short_at == kNever && separator_at == kNever; }
    std::uint64_t failed_at() const { return short_at < separator_at ? short_at : separator_at; }
    // Why it stopped fitting there.
    const std::string& why() const { return short_at < separator_at ? why_short : why_separator; }
  };
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  bool undecided() const;

  Framing forced_;
  bool empty_;
  std::array<Candidate, 3> candidates_;  // crlf, newline, fixed: the order of preference
};

// Refuses an input of `size` bytes that is not a whole number of records of
// `framing` (a stream that ended early).
void check_whole_records(const std::string& name, std::uint64_t size, Framing framing);

// Refuses a record (its first byte at `record`, its number `index` from 0)
// whose separator is not the framing's.
void check_separator(const std::string& name, const char* record, std::uint64_t index, Framing framing);

}  // namespace vornax21::io
