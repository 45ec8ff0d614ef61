// The counts of a comparison, kept record by record in constant memory
// (whatever the number of records), and the report made from them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "codec/json_codec.hpp"
#include "compare/layout.hpp"

namespace vornax21::compare {

using json_codec::Json;

// How a record pair came out.
enum class Outcome { identical, differing, within_tolerance, inputs_differ };

// How one result field of a record pair came out.
enum class Mark : std::uint8_t { same, differs, tolerated };

// The differences of one amount field over all records.
struct AmountTally {
  std::uint64_t differing = 0;    // records where it differs beyond its tolerance
  std::uint64_t not_numeric = 0;  // of those, records where a side is not digits
  std::uint64_t cent = 0;         // exactly 0.01 either way
  std::uint64_t up_to_one = 0;    // over 0.01, up to 1.00
  std::uint64_t over_one = 0;     // over 1.00
  wide sum = 0;                   // actual - expected, at the field's scale
  wide largest = 0;               // the difference actual - expected of largest magnitude, signed, at the field's scale
  std::uint64_t largest_record = 0;
};

// A differing record pair, as the report shows it: what is kept of each
// example until the report is written (some 1.1 KB; a sheet is made only
// as its example is written).
struct Example {
  std::uint64_t record = 0;  // from 1
  std::uint64_t offset_expected = 0, offset_actual = 0;
  std::string expected, actual;  // the two records
  std::vector<Mark> marks;       // per result field
};

class Tally {
 public:
  // `examples`: how many differing records to keep whole. `on_differing` is
  // called for every differing record (for --differences), may be empty.
  Tally(const CompareLayout& layout, std::size_t examples, std::function<void(const Example&)> on_differing);

  // `count` records that are byte for byte the same in both files.
  void identical(const char* records, std::size_t stride, std::size_t count);
  // One record pair; `index` counts from 0.
  Outcome pair(const char* expected, const char* actual, std::uint64_t index, std::uint64_t offset_expected,
               std::uint64_t offset_actual);
  void extra(std::uint64_t expected, std::uint64_t actual) {
    extra_expected_ += expected;
    extra_actual_ += actual;
  }

  std::uint64_t records() const { return records_; }
  std::uint64_t differing() const { return differing_; }
  std::uint64_t inputs_differ() const { return inputs_differ_; }
  std::uint64_t extra_expected() const { return extra_expected_; }
  std::uint64_t extra_actual() const { return extra_actual_; }
  const std::vector<Example>& examples() const { return examples_; }

  // The report as one JSON document with the keys records, identical,
  // differing, inputs_differ, within_tolerance, extra_expected, extra_actual,
  // fields, return_codes and amounts (the examples are written one by one,
  // each as example_json gives it).
  Json report() const;
  // An example as the JSON report and --differences give it: record,
  // offset (in EXPECTED) and its differing fields.
  Json example_json(const Example& e) const;
  // The differences of each amount field by size: {"0.01", "up to 1.00",
  // "over 1.00"} per path, for the amount fields that differ anywhere.
  Json amount_buckets() const;
  // One line that says how most differing records differ, or "" when they
  // do not differ the same way.
  std::string pattern() const;
  // An example's differing fields as {path: {"expected", "actual"}}.
  Json differing_fields(const Example& e) const;

 private:
  static constexpr std::size_t kCodes = 256;  // distinct return codes kept apart; the last slot takes the rest
  static constexpr std::size_t kPatterns = 4096;

  std::size_t code_slot(const char* code);
  void count_pattern(const std::vector<Mark>& marks, const char* expected, const char* actual);

  const CompareLayout& layout_;
  std::size_t examples_wanted_;
  int sum_scale_ = 0;  // the finest scale of the amount fields, at which a record's amounts are summed
  std::function<void(const Example&)> on_differing_;
  std::uint64_t records_ = 0, identical_ = 0, differing_ = 0, within_tolerance_ = 0, inputs_differ_ = 0;
  std::uint64_t extra_expected_ = 0, extra_actual_ = 0;
  std::vector<std::uint64_t> field_differs_;
  std::vector<AmountTally> amounts_;
  // Return codes: each distinct two-byte code gets a slot, in order of first
  // sight; the matrix counts expected slot x actual slot.
  std::vector<std::uint16_t> slot_of_code_;  // 65536 entries, 0 = none yet, else slot + 1
  std::vector<std::string> code_of_slot_;
  std::vector<std::uint64_t> matrix_;
  // The ways records differ, up to kPatterns distinct ones: which fields
  // differ, and the ratio actual / expected of the amounts of records where
  // only amounts differ (in thousandths).
  struct RatioGroup {
    std::uint64_t records = 0;
    wide expected = 0, actual = 0;
  };
  std::map<std::vector<std::uint16_t>, std::uint64_t> signatures_;
  std::map<std::int64_t, RatioGroup> ratios_;
  std::vector<Example> examples_;
  Example scratch_;  // the record pair in hand
};

}  // namespace vornax21::compare
