/*
 * Renders an exact value as decimal text, collecting digits from the lowest up.
 */
#include "decimal/decimal.hpp"

#include <algorithm>

namespace vornax21::decimal {

std::string to_string(Exact v) {
  wide m = magnitude(v.raw);
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  while (digits.size() <= static_cast<std::size_t>(v.scale)) digits.push_back('0');
  std::reverse(digits.begin(), digits.end());
  // Zero-padding guarantees a digit before the point: {-5, 2} gives 005, then 0.05, then -0.05.
  if (v.scale > 0) digits.insert(digits.end() - v.scale, '.');
  if (v.raw < 0) digits.insert(digits.begin(), '-');
  return digits;
}

}  // namespace vornax21::decimal
