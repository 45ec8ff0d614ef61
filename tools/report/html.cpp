/*
 * Builds report markup as plain strings, with no state kept between calls. Text passes through
 * escape() before it is placed in a title, an attribute value or a chart label, while page bodies
 * and Bar::attributes are inserted as they are, so callers must hand those over already escaped. A
 * page is either made whole by page(), or streamed as page_begin(), the body pieces, then
 * page_end().
 */
#include "report/html.hpp"

#include <algorithm>

namespace vornax21::report::html {

namespace {

// Goes into the style element unescaped. Selectors such as rect.bar must match the classes that
// the markup writes.
constexpr const char* kStyle = R"(
body { font: 14px/1.45 system-ui, sans-serif; margin: 2em auto; max-width: 72em; padding: 0 1em; color: #1d2733; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 2em; border-bottom: 1px solid #d5dbe3; }
h3 { font-size: 1em; margin-bottom: .3em; }
table { border-collapse: collapse; margin: .5em 0; }
th, td { padding: .15em .7em; text-align: left; border-bottom: 1px solid #e6e9ee; vertical-align: top; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
code, pre, td.v { font-family: ui-monospace, monospace; }
pre { background: #f5f7fa; padding: .7em; overflow-x: auto; }
.pattern { font-size: 1.15em; font-weight: 600; background: #eef4ff; border-left: 4px solid #3b6fd8; padding: .5em .8em; }
.warning { font-weight: 600; background: #fff1ef; border-left: 4px solid #c8372d; padding: .5em .8em; }
tr.differs td { background: #fde3e0; } tr.tolerated td { background: #fff6d6; }
details { margin: .5em 0 1.5em; } summary { cursor: pointer; color: #3b6fd8; }
svg text { font: 12px system-ui, sans-serif; fill: #1d2733; } svg text.light { fill: #ffffff; }
rect.bar { fill: #3b6fd8; } div.scroll { overflow-x: auto; }
)";

}  // namespace

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersand of an entity just written is not escaped again.
  // Bytes of multi-byte UTF-8 characters match no case and are copied unchanged.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The leading space lets results be appended directly after a tag name or one another; the name
// itself is not escaped.
std::string attribute(std::string_view name, std::string_view value) {
  std::string out = " ";
  out.append(name);
  out += "=\"";
  out += escape(value);
  out += '"';
  return out;
}

std::string page_begin(std::string_view title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + escape(title) +
         "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
}

std::string page_end() { return "</body>\n</html>\n"; }

std::string page(std::string_view title, std::string_view body) { return page_begin(title) + std::string(body) + page_end(); }

std::string bar_chart(std::string_view id, std::string_view caption, const std::vector<Bar>& bars) {
  constexpr std::uint64_t kBarWidth = 360, kRow = 22;
  std::size_t longest = 0;
  // Starts at 1 so that the division below stays defined when every value is zero.
  std::uint64_t largest = 1;
  for (const Bar& b : bars) {
    longest = std::max(longest, b.label.size());
    largest = std::max(largest, b.value);
  }
  // Room is reckoned at 7 pixels per byte of the longest label, plus a gap: 12 bytes give 96.
  const std::uint64_t label_width = 7 * longest + 12;
  // The extra 100 pixels hold the value printed after the longest bar.
  const std::uint64_t width = label_width + kBarWidth + 100, height = kRow * bars.size() + 4;
  std::string out = "<svg id=\"" + escape(id) + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" role=\"img\" aria-label=\"" +
                    escape(caption) + "\">\n";
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const Bar& b = bars[i];
    const std::uint64_t y = kRow * i + 2;
    // A bar is at least a pixel wide when its value is not zero.
    const std::uint64_t w = b.value == 0 ? 0 : std::max<std::uint64_t>(1, b.value * kBarWidth / largest);
    out += "<g class=\"bar\" data-count=\"" + std::to_string(b.value) + "\"" + b.attributes + ">";
    out += "<text x=\"0\" y=\"" + std::to_string(y + 15) + "\">" + escape(b.label) + "</text>";
    // 3 pixels above and below a 16-pixel bar fill the 22-pixel row.
    out += "<rect class=\"bar\" x=\"" + std::to_string(label_width) + "\" y=\"" + std::to_string(y + 3) +
           "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(kRow - 6) + "\"></rect>";
    out += "<text x=\"" + std::to_string(label_width + w + 6) + "\" y=\"" + std::to_string(y + 15) + "\">" +
           std::to_string(b.value) + "</text></g>\n";
  }
  return out + "</svg>\n";
}

}  // namespace vornax21::report::html
