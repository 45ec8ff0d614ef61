/*
 * Builds requests field by field and reads results back by name. Setting and getting go through
 * RecordView, which finds a field's place in the raw record, so tests need no offsets. The
 * ready-made requests build on each other: the split-rate one starts from the typical one, and a
 * change there reaches both.
 */
#include "support/request_builder.hpp"

namespace vornax21::testing {

// The factor lies in the AdjustmentBlock, so its name is caught before the CalcRecord lookup, and
// entry is ignored for it.
Case& Case::set(std::string_view field, std::string_view bytes, int entry) {
  if (field == "adjustment_factor") {
    RecordView(adjustment).set_text(layout::adjustment_block::adjustment_factor, bytes);
    return *this;
  }
  RecordView view(calc);
  view.set_text(view.field(field), bytes, entry);
  return *this;
}

std::string Case::get(std::string_view field, int entry) const {
  // The view is made on a non-const record, hence the cast; it is only read, and the text is
  // copied out.
  auto& self = const_cast<Case&>(*this);
  if (field == "version_id") return std::string(RecordView(self.version).text(layout::version_block::version_id));
  RecordView view(self.calc);
  return std::string(view.text(field, entry));
}

// The call writes into its records, so it runs on a copy and the sent request stays available for
// comparison.
Case Case::calculated() const {
  Case copy = *this;
  copy.calculate();
  return copy;
}

Case typical_request() {
  Case c;
  c.set("type_code", "329").set("option_flag", "N").set("option_count", "000").set("rate_indicator", "0");
  c.set("end_date", "20240131").set("start_date", "20240101");
  // All six entries get neutral values first; the lines after the loop then overwrite entries 1
  // and 2, so they must stay below it. Weights have four decimals: 012500 is 1.2500.
  for (int i = 1; i <= 6; ++i) {
    c.set("entry_spare", " ", i).set("entry_code", "", i).set("group_code", "", i);
    c.set("entry_count", "000", i).set("entry_weight", "000000", i).set("entry_amount", "000000000", i);
    c.set("line_code", "", i).set("line_count", "000", i).set("line_unit_amount", "000000000", i);
    c.set("line_amount", "000000000", i);
  }
  c.set("entry_code", "A0001", 1).set("group_code", "1000S", 1).set("entry_count", "010", 1);
  c.set("entry_weight", "010000", 1);
  c.set("entry_code", "A0002", 2).set("group_code", "2000T", 2).set("entry_count", "005", 2);
  c.set("entry_weight", "012500", 2);
  c.set("line_code", "L001", 1).set("line_count", "004", 1).set("line_unit_amount", "000015000", 1);
  c.set("line_code", "L002", 2).set("line_count", "008", 2).set("line_unit_amount", "000032500", 2);
  c.set("flat_amount", "00000").set("limit_used_amount", "0000000000").set("limit_amount", "0000000000");
  c.set("adjustment_factor", "010000");
  return c;
}

// Only outputs are reset; inputs, including the line counts, must come back byte for byte as sent.
Case as_initialised(const Case& sent, std::string_view code) {
  Case want = sent;
  want.with({{"return_code", code}, {"line_count_1_3", "00000"}, {"line_count_total", "00000"},
             {"excess_amount", "000000000"}, {"total_amount", "000000000"}});
  for (int i = 1; i <= 6; ++i) want.with({{"entry_amount", "000000000", i}, {"line_amount", "000000000", i}});
  return want;
}

Case split_rate_request() {
  Case c = typical_request();
  // The start date moves to the typical end date, 20240131, which selects the 0.6 rate. Level S
  // still comes from the typical group code 1000S.
  c.set("type_code", "322").set("start_date", "20240131").set("entry_weight", "010000", 1);
  return c;
}

}  // namespace vornax21::testing
