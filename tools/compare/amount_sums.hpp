// The sums of the amount fields (the result fields with decimals) over the
// records of a run, exact, for the page of batch --html.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/json_codec.hpp"
#include "compare/layout.hpp"

namespace vornax21::compare {

class AmountSums {
 public:
  explicit AmountSums(const compare::CompareLayout& layout);

  void add(const char* record);
  void merge(const AmountSums& other);
  // {path: {"sum": decimal string, "not_numeric": records whose field is not digits}}.
  json_codec::Json json() const;

 private:
  const compare::CompareLayout* layout_;
  std::vector<std::size_t> fields_;  // the amount fields' indexes among the results
  std::vector<decimal::wide> sums_;
  std::vector<std::uint64_t> not_numeric_;
};

}  // namespace vornax21::compare
