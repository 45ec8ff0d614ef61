// Requests for tests: the typical request of a billing host, and field
// access by name through the record layout.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "vornax21.hpp"

namespace vornax21::testing {

// One field to change: its name, its bytes (padded with spaces) and the
// table entry for table fields.
struct Edit {
  std::string_view field;
  std::string_view bytes;
  int entry = 0;
};

struct Case : Request {
  Case& with(std::initializer_list<Edit> edits) {
    for (const Edit& e : edits) set(e.field, e.bytes, e.entry);
    return *this;
  }
  // Sets a field of the CalcRecord (entry 1..6 for table fields), padded
  // with spaces on the right; "adjustment_factor" sets the AdjustmentBlock.
  Case& set(std::string_view field, std::string_view bytes, int entry = 0);
  std::string get(std::string_view field, int entry = 0) const;
  // A copy after VORNAX21 has run on it.
  Case calculated() const;
  const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(&calc); }
};

// Type "329", rate "0", two code entries, option_flag "N", line counts
// adding up to 12, adjustment factor 1.0000: variant C on the entry route.
Case typical_request();

// What a rejected or refused request must come back as: the record as sent
// with the outputs cleared and `code` as its return code.
Case as_initialised(const Case& sent, std::string_view code);

// A split-rate request: type "322", rate "0", equal dates, weight 1.0000, level "S".
Case split_rate_request();

}  // namespace vornax21::testing
