/*
 * Adds up each amount field over the records given to it, in vectors that run in parallel, one
 * slot per field. Partial sums can be filled apart and merged before json() writes them out. The
 * layout is kept by pointer, so it must outlive the sums.
 */
#include "compare/amount_sums.hpp"

namespace vornax21::compare {

AmountSums::AmountSums(const compare::CompareLayout& layout) : layout_(&layout) {
  for (std::size_t i = 0; i < layout.results().size(); ++i)
    if (layout.results()[i].amount) fields_.push_back(i);
  sums_.resize(fields_.size());
  not_numeric_.resize(fields_.size());
}

void AmountSums::add(const char* record) {
  for (std::size_t k = 0; k < fields_.size(); ++k) {
    const compare::ResultField& f = layout_->results()[fields_[k]];
    const auto* digits = reinterpret_cast<const unsigned char*>(record + f.offset);
    // A field that fails this test adds nothing to its sum and is only counted.
    if (decimal::is_numeric(digits, f.width))
      sums_[k] += decimal::digits_value(digits, f.width);
    else
      ++not_numeric_[k];
  }
}

// Slots are matched by position, so both sides need the same amount fields in the same order.
void AmountSums::merge(const AmountSums& other) {
  for (std::size_t k = 0; k < fields_.size(); ++k) {
    sums_[k] += other.sums_[k];
    not_numeric_[k] += other.not_numeric_[k];
  }
}

json_codec::Json AmountSums::json() const {
  json_codec::Json out = json_codec::Json::object();
  for (std::size_t k = 0; k < fields_.size(); ++k) {
    const compare::ResultField& f = layout_->results()[fields_[k]];
    out[f.path] = {{"sum", decimal::to_string({sums_[k], f.scale})}, {"not_numeric", not_numeric_[k]}};
  }
  return out;
}

}  // namespace vornax21::compare
