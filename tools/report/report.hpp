// Reports as HTML pages: one self-contained file each (styles and charts
// inline, charts as SVG, no script), which opens offline and can be mailed
// or archived with the run it describes.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace vornax21::report {

using Json = nlohmann::ordered_json;

// The comparison of two result files, from the model that `vornax21
// compare` builds (its "report" member is the --json document without its
// examples): the headline and warnings, the counts, a bar chart of the
// result fields that differ, the return codes expected x actual as a heat
// map, a histogram of the amount differences, then the examples as tables
// and, when they were made, their calculation sheets collapsed. Written in
// parts, so that the examples are never all held at once: the head, each
// example (in the form of the command line's example model), the end.
std::string compare_page_head(const Json& model);
std::string compare_page_example(const Json& example, const Json& model);
std::string compare_page_end();

// One run of `vornax21 batch`, from its summary and what `batch --html`
// adds to it: {"input", "output", "framing", "library" (null for this
// library), "threads", "summary" (as --summary writes it), "amounts"
// ({path: {"sum", "not_numeric"}})}: the counts per return code as a bar
// chart with their meanings, the sums of the amount fields, records per
// second.
std::string batch_page(const Json& model);

}  // namespace vornax21::report
