// Results per return code, each code as the two bytes it is: the hundred
// two-digit codes in place, any other two bytes (which another routine may
// write) by their value, with the records of each and the sum of their
// total_amount. batch's summary and the service's metrics count with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "trace/amounts.hpp"

namespace vornax21::batch {

// A return code's place among the hundred two-digit codes ("00" is 0, "99"
// is 99), or kOtherCode for any other two bytes.
inline constexpr std::size_t kOtherCode = 100;
constexpr std::size_t code_slot(const char code[2]) {
  const bool digits = code[0] >= '0' && code[0] <= '9' && code[1] >= '0' && code[1] <= '9';
  return digits ? static_cast<std::size_t>((code[0] - '0') * 10 + (code[1] - '0')) : kOtherCode;
}
// The two-digit code of a slot below kOtherCode: 7 is "07".
inline std::string code_of_slot(std::size_t slot) {
  return {static_cast<char>('0' + slot / 10), static_cast<char>('0' + slot % 10)};
}

class ReturnCodeTally {
 public:
  struct Count {
    std::uint64_t records = 0;
    decimal::wide total = 0;  // the sum of total_amount, in cents, of the records whose amount is digits
  };

  // A calculated CalcRecord (`record` its first byte): its return code and
  // its total_amount.
  void add(const char* record);
  // A result by its return code alone, its amount not summed.
  void add_code(const char code[2]) { ++count_of(code).records; }
  void merge(const ReturnCodeTally& other);

  std::uint64_t records() const;
  // Every code that occurs with its count, the two-digit codes first, in
  // order, then the others by their bytes.
  template <class Each>
  void for_each_code(Each each) const {
    for (std::size_t i = 0; i < by_digits_.size(); ++i)
      if (by_digits_[i].records != 0)
        each(code_of_slot(i), by_digits_[i]);
    for (const auto& [code, count] : by_other_code_)
      each(std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}, count);
  }

 private:
  Count& count_of(const char code[2]);

  std::array<Count, kOtherCode> by_digits_{};
  std::map<std::uint16_t, Count> by_other_code_;  // the two bytes, the first one high
};

}  // namespace vornax21::batch
