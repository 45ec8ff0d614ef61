/*
 * Compares records pair by pair and keeps running counts, from which the report and a one-line
 * explanation of the differences are drawn. Pairs go through pair(), or through identical() when
 * their bytes are already known to be equal. A differing pair also goes to count_pattern(), which
 * groups it by the fields that differ and by the ratio of its amounts; pattern() later looks for a
 * group holding more than half of them. Counters and marks are indexed like the layout's result
 * fields, whose number and order must therefore stay fixed.
 */
#include "compare/tally.hpp"

#include <algorithm>
#include <cstring>

namespace vornax21::compare {

namespace {

const unsigned char* bytes_at(const char* record, std::size_t offset) {
  return reinterpret_cast<const unsigned char*>(record + offset);
}

std::string decimal_text(wide raw, int scale) { return decimal::to_string({raw, scale}); }

// "`a`", "`a` and `b`", "`a`, `b` and `c`".
std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += "`" + names[i] + "`";
  }
  return out;
}

}  // namespace

// sum_scale_ is raised to the largest scale among the amount fields, so amounts of different
// scales can be added without losing digits. slot_of_code_ has one entry for each two-byte value,
// and matrix_ is a flat square of expected slot by actual slot.
Tally::Tally(const CompareLayout& layout, std::size_t examples, std::function<void(const Example&)> on_differing)
    : layout_(layout),
      examples_wanted_(examples),
      on_differing_(std::move(on_differing)),
      field_differs_(layout.results().size()),
      amounts_(layout.results().size()),
      slot_of_code_(65536),
      matrix_(kCodes * kCodes) {
  scratch_.marks.resize(layout.results().size());
  for (const ResultField& f : layout.results())
    if (f.amount) sum_scale_ = std::max(sum_scale_, f.scale);
}

// Numbers codes as they are first seen. The table stores the slot plus one so that 0 can mean
// unseen: if "00" comes first, its key is 0x3030, 1 is stored and 0 returned. Once kCodes - 1
// codes have slots, further codes share the last one, which has no code of its own and is reported
// as null.
std::size_t Tally::code_slot(const char* code) {
  const std::size_t key = std::size_t{static_cast<unsigned char>(code[0])} << 8 | static_cast<unsigned char>(code[1]);
  if (slot_of_code_[key] != 0) return slot_of_code_[key] - 1u;
  if (code_of_slot_.size() + 1 >= kCodes) return kCodes - 1;
  code_of_slot_.emplace_back(code, 2);
  slot_of_code_[key] = static_cast<std::uint16_t>(code_of_slot_.size());
  return code_of_slot_.size() - 1;
}

// Relies on the caller having found these records equal to their counterparts: only the return
// code is read, and it counts on the matrix diagonal.
void Tally::identical(const char* records, std::size_t stride, std::size_t count) {
  const std::size_t rc = layout_.return_code().offset;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t slot = code_slot(records + k * stride + rc);
    ++matrix_[slot * kCodes + slot];
  }
  records_ += count;
  identical_ += count;
}

// Puts each pair in exactly one of four counters. The order matters: request bytes are checked
// before any result, so that answers to different requests reach neither the return code matrix
// nor the field counts.
Outcome Tally::pair(const char* expected, const char* actual, std::uint64_t index, std::uint64_t offset_expected,
                    std::uint64_t offset_actual) {
  ++records_;
  const std::size_t size = layout_.record_size();
  const std::size_t rc = layout_.return_code().offset;
  const auto count_codes = [&] { ++matrix_[code_slot(expected + rc) * kCodes + code_slot(actual + rc)]; };
  if (std::memcmp(expected, actual, size) == 0) {
    ++identical_;
    count_codes();
    return Outcome::identical;
  }
  for (const auto& [begin, end] : layout_.request_spans()) {
    if (std::memcmp(expected + begin, actual + begin, end - begin) != 0) {
      ++inputs_differ_;
      return Outcome::inputs_differ;
    }
  }
  count_codes();

  const std::vector<ResultField>& results = layout_.results();
  bool differs = false;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const ResultField& f = results[i];
    Mark& mark = scratch_.marks[i];
    mark = Mark::same;
    if (std::memcmp(expected + f.offset, actual + f.offset, f.width) == 0) continue;
    mark = Mark::differs;
    const unsigned char* e = bytes_at(expected, f.offset);
    const unsigned char* a = bytes_at(actual, f.offset);
    const bool numbers = f.numeric && decimal::is_numeric(e, f.width) && decimal::is_numeric(a, f.width);
    if (f.tolerance && numbers) {
      // |a - e| / 10^field scale <= tolerance raw / 10^tolerance scale, in integers.
      const wide magnitude = decimal::magnitude(wide{decimal::digits_value(a, f.width)} - decimal::digits_value(e, f.width));
      // Cross-multiplying avoids rounding. With a tolerance of 0.01 (raw 1, scale 2) and a field
      // of scale 4, a difference of 50 gives 5000 <= 10000 and is tolerated; 150 gives 15000 and
      // differs.
      if (magnitude * decimal::pow10(f.tolerance->scale) <= f.tolerance->raw * decimal::pow10(f.scale))
        mark = Mark::tolerated;
    }
    differs = differs || mark == Mark::differs;
  }
  if (!differs) {
    ++within_tolerance_;
    return Outcome::within_tolerance;
  }

  ++differing_;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (scratch_.marks[i] != Mark::differs) continue;
    ++field_differs_[i];
    const ResultField& f = results[i];
    if (!f.amount) continue;
    AmountTally& t = amounts_[i];
    ++t.differing;
    const unsigned char* e = bytes_at(expected, f.offset);
    const unsigned char* a = bytes_at(actual, f.offset);
    // Such a difference has no amount to sum or place in a bucket, so the field's differing count
    // equals not_numeric plus the three buckets.
    if (!decimal::is_numeric(e, f.width) || !decimal::is_numeric(a, f.width)) {
      ++t.not_numeric;
      continue;
    }
    const wide d = wide{decimal::digits_value(a, f.width)} - decimal::digits_value(e, f.width);
    const wide magnitude = decimal::magnitude(d);
    t.sum += d;
    // The strict comparison keeps the earliest record on a tie; the stored difference keeps its
    // sign, positive where actual is higher.
    if (magnitude > decimal::magnitude(t.largest)) {
      t.largest = d;
      t.largest_record = index + 1;
    }
    const wide one = decimal::pow10(f.scale);
    // At scale 2 a magnitude of 1 is a cent, 37 and 100 count as up to one, and 101 is over. At
    // scale 4 a magnitude of 50, half a cent, also counts as up to one.
    if (magnitude * 100 == one)
      ++t.cent;
    else if (magnitude <= one)
      ++t.up_to_one;
    else
      ++t.over_one;
  }
  count_pattern(scratch_.marks, expected, actual);

  // scratch_ is reused for every pair. examples_ gets a copy, but the callback gets a reference
  // whose contents a later call overwrites, so it must copy what it keeps. It also runs for
  // differing records past the number of examples wanted.
  scratch_.record = index + 1;
  scratch_.offset_expected = offset_expected;
  scratch_.offset_actual = offset_actual;
  scratch_.expected.assign(expected, size);
  scratch_.actual.assign(actual, size);
  if (examples_.size() < examples_wanted_) examples_.push_back(scratch_);
  if (on_differing_) on_differing_(scratch_);
  return Outcome::differing;
}

void Tally::count_pattern(const std::vector<Mark>& marks, const char* expected, const char* actual) {
  const std::vector<ResultField>& results = layout_.results();
  std::vector<std::uint16_t> signature;
  bool amounts_only = true;
  wide sum_expected = 0, sum_actual = 0;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (marks[i] != Mark::differs) continue;
    // Indices are added in ascending order, so the same set of fields always gives the same
    // signature.
    signature.push_back(static_cast<std::uint16_t>(i));
    const ResultField& f = results[i];
    const unsigned char* e = bytes_at(expected, f.offset);
    const unsigned char* a = bytes_at(actual, f.offset);
    if (!f.amount || !decimal::is_numeric(e, f.width) || !decimal::is_numeric(a, f.width)) {
      amounts_only = false;
      continue;
    }
    sum_expected += wide{decimal::digits_value(e, f.width)} * decimal::pow10(sum_scale_ - f.scale);
    sum_actual += wide{decimal::digits_value(a, f.width)} * decimal::pow10(sum_scale_ - f.scale);
  }
  // Once kPatterns signatures are held, new ones are dropped while known ones go on counting,
  // which bounds the map.
  if (signatures_.size() < kPatterns || signatures_.contains(signature)) ++signatures_[signature];
  if (!amounts_only || sum_expected <= 0) return;
  // The ratio in thousandths: sums of 20000 expected and 20500 actual give 1025. The return above
  // keeps out a zero or negative divisor.
  const std::int64_t key = static_cast<std::int64_t>(decimal::rounded_quotient({sum_actual * 1000, 0}, {sum_expected, 0}, 0));
  if (ratios_.size() < kPatterns || ratios_.contains(key)) {
    RatioGroup& g = ratios_[key];
    ++g.records;
    g.expected += sum_expected;
    g.actual += sum_actual;
  }
}

// Tries a common ratio first, then a common set of fields. Both need a strict majority: 6 of 10
// differing records suffice, 5 do not.
std::string Tally::pattern() const {
  if (differing_ == 0) return {};
  const auto most = [&](std::uint64_t n) { return 2 * n > differing_; };
  const auto prefix = [&](std::uint64_t n) {
    return n == differing_ ? std::string()
                           : "in " + std::to_string(n) + " of " + std::to_string(differing_) + " differing records ";
  };

  // Ratios are grouped in thousandths; a group and its two neighbours are
  // taken together, since rounding moves a record's ratio across a boundary.
  const RatioGroup* best = nullptr;
  RatioGroup best_sum;
  for (const auto& [key, group] : ratios_) {
    RatioGroup sum;
    for (std::int64_t k = key - 1; k <= key + 1; ++k) {
      const auto it = ratios_.find(k);
      if (it == ratios_.end()) continue;
      sum.records += it->second.records;
      sum.expected += it->second.expected;
      sum.actual += it->second.actual;
    }
    // A key of 1000 means no change at this precision, so it cannot be the centre of a group,
    // though it still counts as a neighbour of 999 and 1001.
    if (key != 1000 && (best == nullptr || sum.records > best_sum.records)) {
      best = &group;
      best_sum = sum;
    }
  }
  if (best != nullptr && most(best_sum.records)) {
    // Recomputed from the group's summed amounts with four decimals: 2000000 and 2050000 give
    // 10250, a ratio of 1.025. If it rounds to exactly 1, the field sets are tried instead.
    const wide ratio = decimal::rounded_quotient({best_sum.actual * 10000, 0}, {best_sum.expected, 0}, 0);
    if (ratio != 10000)
      return prefix(best_sum.records) + "every amount differs by the ratio " + decimal_text(ratio, 4) +
             ": a different adjustment factor?";
  }

  const auto top = std::max_element(signatures_.begin(), signatures_.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  // Only one signature can hold more than half, so it does not matter which one max_element picks
  // on a tie.
  if (top == signatures_.end() || !most(top->second)) return {};
  std::vector<std::string> names;
  for (std::uint16_t i : top->first) names.push_back(layout_.results()[i].path);
  return prefix(top->second) + "only " + listed(names) + (names.size() == 1 ? " differs" : " differ");
}

Json Tally::differing_fields(const Example& e) const {
  Json fields = Json::object();
  const std::vector<ResultField>& results = layout_.results();
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (e.marks[i] != Mark::differs) continue;
    const ResultField& f = results[i];
    fields[f.path] = {{"expected", json_codec::field_value({e.expected.data() + f.offset, f.width}, f.layout->field)},
                      {"actual", json_codec::field_value({e.actual.data() + f.offset, f.width}, f.layout->field)}};
  }
  return fields;
}

Json Tally::report() const {
  const std::vector<ResultField>& results = layout_.results();
  Json out;
  out["records"] = records_;
  out["identical"] = identical_;
  out["differing"] = differing_;
  out["inputs_differ"] = inputs_differ_;
  out["within_tolerance"] = within_tolerance_;
  out["extra_expected"] = extra_expected_;
  out["extra_actual"] = extra_actual_;

  Json fields = Json::object();
  for (std::size_t i = 0; i < results.size(); ++i) fields[results[i].path] = field_differs_[i];
  out["fields"] = std::move(fields);

  // Every pair that occurs, ordered by the expected code, then the actual one.
  const Field& rc = layout_.return_code().layout->field;
  const auto code_value = [&](std::size_t slot) {
    return slot < code_of_slot_.size() ? json_codec::field_value(code_of_slot_[slot], rc) : Json(nullptr);
  };
  std::vector<std::size_t> order(kCodes);
  for (std::size_t s = 0; s < kCodes; ++s) order[s] = s;
  // Slots follow the order of first sight, so they are sorted by code here. Those without a code
  // go last; unused ones print nothing because their matrix cells are zero.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool a_known = a < code_of_slot_.size(), b_known = b < code_of_slot_.size();
    if (a_known != b_known) return a_known;
    return a_known && code_of_slot_[a] < code_of_slot_[b];
  });
  Json codes = Json::array();
  for (std::size_t e : order)
    for (std::size_t a : order)
      if (const std::uint64_t n = matrix_[e * kCodes + a]; n != 0)
        codes.push_back({{"expected", code_value(e)}, {"actual", code_value(a)}, {"count", n}});
  out["return_codes"] = std::move(codes);

  Json amounts = Json::object();
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!results[i].amount) continue;
    // Sums here stay in the field's own scale. Records are numbered from 1, which leaves 0 to mean
    // that no largest difference was found.
    const AmountTally& t = amounts_[i];
    amounts[results[i].path] = {{"differing", t.differing},
                                {"sum", decimal_text(t.sum, results[i].scale)},
                                {"largest", decimal_text(t.largest, results[i].scale)},
                                {"largest_record", t.largest_record == 0 ? Json(nullptr) : Json(t.largest_record)},
                                {"not_numeric", t.not_numeric}};
  }
  out["amounts"] = std::move(amounts);
  return out;
}

Json Tally::example_json(const Example& e) const {
  return {{"record", e.record}, {"offset", e.offset_expected}, {"fields", differing_fields(e)}};
}

Json Tally::amount_buckets() const {
  Json out = Json::object();
  const std::vector<ResultField>& results = layout_.results();
  for (std::size_t i = 0; i < results.size(); ++i) {
    const AmountTally& t = amounts_[i];
    // Fields without differences are left out, unlike in report(); an empty result makes
    // render_text print "none".
    if (!results[i].amount || t.differing == 0) continue;
    out[results[i].path] = {{"0.01", t.cent}, {"up to 1.00", t.up_to_one}, {"over 1.00", t.over_one}};
  }
  return out;
}

}  // namespace vornax21::compare
