// The comparison's report for people: one JSON model of everything the
// report shows, printed as text here and as a page by tools/report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "compare_tally.hpp"
#include "framing.hpp"

namespace vornax21::cli::compare {

struct FileInfo {
  std::string name;
  Framing framing;
  std::optional<std::uint64_t> records;  // known for a file, not for a stream
};

// The model: "report" (the --json document), "pattern" (the one line on how
// most records differ, or ""), "expected" and "actual" ({"name", "framing",
// "records"}), "amount_buckets" (Tally::amount_buckets), "tolerances"
// ({path: amount}), "meanings" ({code: meaning} for the codes that occur),
// "factor" (for the sheets, or null) and "examples": per example "record",
// "offset_expected", "offset_actual", "rows" (every field of the record:
// {"path", "expected", "actual", "mark": "" | "differs" | "tolerated",
// "text"}) and, with sheets, "sheet", "sheet_text" and "sheet_differs".
Json report_model(const Tally& tally, const CompareLayout& layout, const FileInfo& expected, const FileInfo& actual,
                  const std::optional<std::string>& factor);

// The model as the text report.
std::string render_text(const Json& model);

}  // namespace vornax21::cli::compare
