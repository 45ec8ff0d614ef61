/*
 * Counts records and sums total_amount per two-byte return code, in a fixed array for two-digit
 * codes and a map for the others, so that tallies filled apart can be merged afterwards.
 */
#include "batch/tally.hpp"

#include "vornax21.hpp"

namespace vornax21::batch {

namespace {

namespace calc_layout = vornax21::layout::calc_record;

}  // namespace

ReturnCodeTally::Count& ReturnCodeTally::count_of(const char code[2]) {
  const std::size_t slot = code_slot(code);
  if (slot != kOtherCode) return by_digits_[slot];
  const auto* bytes = reinterpret_cast<const unsigned char*>(code);
  // Unsigned bytes keep a value above 0x7F from being sign-extended; "A1" gets the key 0x4131,
  // which for_each_code splits back into its bytes.
  return by_other_code_[static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1])];
}

void ReturnCodeTally::add(const char* record) {
  Count& count = count_of(record + calc_layout::return_code.offset);
  ++count.records;
  const auto* amount = reinterpret_cast<const unsigned char*>(record + calc_layout::total_amount.offset);
  // A record whose amount is not digits still counts; only the sum leaves it out.
  if (decimal::is_numeric(amount, calc_layout::total_amount.width))
    count.total += decimal::digits_value(amount, calc_layout::total_amount.width);
}

void ReturnCodeTally::merge(const ReturnCodeTally& other) {
  for (std::size_t i = 0; i < by_digits_.size(); ++i) {
    by_digits_[i].records += other.by_digits_[i].records;
    by_digits_[i].total += other.by_digits_[i].total;
  }
  for (const auto& [code, count] : other.by_other_code_) {
    // A code not met here before starts from zero.
    Count& mine = by_other_code_[code];
    mine.records += count.records;
    mine.total += count.total;
  }
}

std::uint64_t ReturnCodeTally::records() const {
  std::uint64_t n = 0;
  for (const Count& c : by_digits_) n += c.records;
  for (const auto& [code, c] : by_other_code_) n += c.records;
  return n;
}

}  // namespace vornax21::batch
