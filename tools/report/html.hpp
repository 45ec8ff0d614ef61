// The pieces the report pages are made of: escaped text, the page frame and
// horizontal bar charts in SVG. Geometry is in whole pixels, from integer
// arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornax21::report::html {

// Text for an element or an attribute value: & < > " ' escaped.
std::string escape(std::string_view text);

// ` name="value"`, the value escaped.
std::string attribute(std::string_view name, std::string_view value);

// A whole page: the title, the shared style sheet, then `body`.
std::string page(std::string_view title, std::string_view body);
// The same in two parts, for a page written as it is made: all before the
// body, and all after it.
std::string page_begin(std::string_view title);
std::string page_end();

// One bar: its label, its value and the data-* attributes that name it
// (already escaped, e.g. ` data-field="total_amount"`).
struct Bar {
  std::string label;
  std::uint64_t value = 0;
  std::string attributes;
};

// A horizontal bar chart, <svg id="`id`">, one <g class="bar" data-count=N
// ...> per bar with its label, its bar and its value; bars scaled to the
// largest value.
std::string bar_chart(std::string_view id, std::string_view caption, const std::vector<Bar>& bars);

}  // namespace vornax21::report::html
