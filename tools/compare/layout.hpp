// The CalcRecord as the comparison sees it, read once from the library's own
// description of its records (VORNAX21_layout()): the result fields
// (`output` and `inout`), which are compared field by field, and the request
// bytes (`input` and `unused` spans), which must be the same in both files
// for a record's results to be comparable at all.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trace/amounts.hpp"
#include "vornax21.hpp"

namespace vornax21::compare {

using decimal::wide;

// An exact allowance for one field: raw / 10^scale.
struct Tolerance {
  wide raw = 0;
  int scale = 0;
  std::string text;  // as given on the command line
};

// One named field of the CalcRecord (unused spans are not named fields).
struct LayoutField {
  std::string path;  // "line_table[3].line_amount"
  Field field;       // offset from the start of the record; name points into path's storage
  bool result = false;
  int result_index = -1;  // its place among the result fields
};

// One result field with what the comparison needs on the hot path.
struct ResultField {
  std::string path;
  std::size_t offset = 0;
  std::size_t width = 0;
  int scale = 0;
  bool numeric = false;
  bool amount = false;  // numeric with decimals: its differences are summed
  const LayoutField* layout = nullptr;
  std::optional<Tolerance> tolerance;
};

class CompareLayout {
 public:
  // The layout of the loaded library, parsed from its JSON description.
  static CompareLayout from_library();
  CompareLayout(CompareLayout&&) = default;
  CompareLayout(const CompareLayout&) = delete;  // fields refer to one another
  CompareLayout& operator=(const CompareLayout&) = delete;

  std::size_t record_size() const { return record_size_; }
  const std::vector<LayoutField>& fields() const { return fields_; }
  std::vector<ResultField>& results() { return results_; }
  const std::vector<ResultField>& results() const { return results_; }
  // The request bytes as [begin, end) spans, adjoining spans merged.
  const std::vector<std::pair<std::size_t, std::size_t>>& request_spans() const { return request_spans_; }
  const ResultField& return_code() const { return results_[return_code_]; }
  // The meaning of a return code, or an empty view.
  std::string_view meaning(std::string_view code) const;

  // Applies "FIELD=AMOUNT" (a result field's path, or the name of a table
  // field for every entry) to the result fields; throws std::invalid_argument
  // with a message for a person.
  void add_tolerance(const std::string& option);

 private:
  CompareLayout() = default;
  std::size_t record_size_ = 0;
  std::deque<std::string> names_;  // the fields' names, which Field refers to
  std::vector<LayoutField> fields_;
  std::vector<ResultField> results_;
  std::vector<std::pair<std::size_t, std::size_t>> request_spans_;
  std::size_t return_code_ = 0;
  std::map<std::string, std::string, std::less<>> meanings_;
};

}  // namespace vornax21::compare
