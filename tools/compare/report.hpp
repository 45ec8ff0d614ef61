// The comparison's report for people: one JSON model of everything the
// report shows, printed as text here and as a page by tools/report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "compare/tally.hpp"
#include "io/framing.hpp"

namespace vornax21::compare {

struct FileInfo {
  std::string name;
  io::Framing framing;
  std::optional<std::uint64_t> records;  // known for a file, not for a stream
};

// The model of everything but the examples, which are written one by one
// after it (example_model) so that a report of many examples never holds
// them all: "report" (the --json document without its examples: "headline"
// (the one line on how most records differ, or null) and "warnings" ([{"kind":
// "inputs_differ" | "extra_expected" | "extra_actual", "text"}], the text
// report's words) first, then Tally::report()), "expected" and "actual"
// ({"name", "framing", "records"}), "amount_buckets"
// (Tally::amount_buckets), "tolerances" ({path: amount}), "meanings" ({code:
// meaning} for the codes that occur), "factor" (for the sheets, or null)
// and "examples" (how many examples follow).
Json report_model(const Tally& tally, const CompareLayout& layout, const FileInfo& expected, const FileInfo& actual,
                  const std::optional<std::string>& factor);

// One example as every report shows it: "record", "offset_expected",
// "offset_actual", "rows" (every field of the record: {"path", "expected",
// "actual", "mark": "" | "differs" | "tolerated", "text"}), "json" (as the
// --json report and --differences give it) and, when `sheet_adjustment` is
// given, this library's sheet of the request (also as "sheet" in "json"),
// "sheet_text" and "sheet_differs" (the result fields where the sheet's
// result is not ACTUAL's).
Json example_model(const Example& e, const Tally& tally, const CompareLayout& layout,
                   const VORNAX21_AdjustmentBlock* sheet_adjustment);

// The text report: its head (up to the examples), then each example.
std::string render_text(const Json& model);
std::string render_example_text(const Json& example, const Json& model);

}  // namespace vornax21::compare
