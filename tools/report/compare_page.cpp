// The comparison as a page. Every number on it is also in a data-* attribute
// of its element, so that a reader (or a test) can check the page against
// the JSON report.
#include <algorithm>
#include <bit>
#include <map>

#include "report/html.hpp"
#include "report/report.hpp"
#include "sheet/sheet.hpp"

namespace vornax21::report {

namespace {

using html::attribute;
using html::escape;

// Expects an unsigned count. A null would make get throw, so callers test for it first where a
// count can be absent, as with largest_record and a stream's records.
std::string number(const Json& n) { return std::to_string(n.get<std::uint64_t>()); }
// Null stands for the codes gathered under one entry. The text is both the label and the key by
// which return_code_map finds a row or column, so both of its passes must use this function.
std::string code_text(const Json& code) { return code.is_null() ? "(other)" : sheet::shown_code(code); }

// Writes one row per count, with the number in the cell and in data-count. The report must hold
// all the keys listed here.
std::string counts_table(const Json& r, const Json& tolerances) {
  const std::pair<const char*, const char*> rows[] = {
      {"records", "records compared"},        {"identical", "identical"},         {"differing", "differing"},
      {"within_tolerance", "within tolerance"}, {"inputs_differ", "inputs differ"}, {"extra_expected", "extra in expected"},
      {"extra_actual", "extra in actual"}};
  std::string out = "<table id=\"counts\">\n";
  for (const auto& [key, label] : rows) {
    out += "<tr" + attribute("data-key", key) + "><th>" + label + "</th><td class=\"n\"" + attribute("data-count", number(r[key])) +
           ">" + number(r[key]) + "</td>";
    // The string_view makes this a comparison of characters; two const char pointers would be
    // compared by address. This row alone can get a third cell.
    if (std::string_view(key) == "within_tolerance" && !tolerances.empty()) {
      std::string list;
      // Tolerances of 0.01 for a path a and 1.00 for a path b are listed as "a 0.01, b 1.00".
      for (const auto& [path, amount] : tolerances.items())
        list += (list.empty() ? "" : ", ") + path + " " + amount.get<std::string>();
      out += "<td>tolerance: " + escape(list) + "</td>";
    }
    out += "</tr>\n";
  }
  return out + "</table>\n";
}

// Draws a bar for each field with a count above zero. When none is left, a paragraph with the same
// id stands in for the chart.
std::string fields_chart(const Json& fields) {
  std::vector<html::Bar> bars;
  for (const auto& [path, n] : fields.items())
    if (n.get<std::uint64_t>() > 0) bars.push_back({path, n.get<std::uint64_t>(), attribute("data-field", path)});
  if (bars.empty()) return "<p id=\"fields-chart\">No result field differs.</p>\n";
  // Largest count first. The stable sort keeps fields with equal counts in the report's order:
  // counts 3, 7, 3 become 7, 3, 3 with the earlier 3 still ahead.
  std::stable_sort(bars.begin(), bars.end(), [](const html::Bar& a, const html::Bar& b) { return a.value > b.value; });
  return html::bar_chart("fields-chart", "records in which each result field differs", bars);
}

// Expected codes down, actual codes across; a cell's shade grows with the
// number of bits of its count, so that rare pairs stay visible beside
// common ones.
std::string return_code_map(const Json& pairs, const Json& meanings) {
  if (pairs.empty()) return "<p id=\"return-codes\">No record compared.</p>\n";
  std::vector<std::string> rows, columns;
  // Starting at 1 keeps top_bits at 1 or more, so the division for the shade has no zero divisor
  // even if every count were zero.
  std::uint64_t largest = 1;
  // The first pass collects the distinct codes and the largest count, because the size of the
  // drawing and the shades depend on all pairs. Rows keep the order in which expected codes first
  // appear.
  for (const Json& p : pairs) {
    const std::string e = code_text(p["expected"]), a = code_text(p["actual"]);
    if (std::find(rows.begin(), rows.end(), e) == rows.end()) rows.push_back(e);
    if (std::find(columns.begin(), columns.end(), a) == columns.end()) columns.push_back(a);
    largest = std::max(largest, p["count"].get<std::uint64_t>());
  }
  // Columns are sorted as text, not by number. This has to happen before any label or cell is
  // placed, since a column's position in the vector gives its x.
  std::sort(columns.begin(), columns.end());
  constexpr std::size_t kLeft = 110, kTop = 44, kCellWidth = 44, kCellHeight = 26;
  // Three columns and two rows give a width of 110 + 44 * 3 + 10 = 252 and a height of 44 + 26 * 2
  // + 10 = 106.
  const std::size_t width = kLeft + kCellWidth * columns.size() + 10, height = kTop + kCellHeight * rows.size() + 10;
  std::string out = "<div class=\"scroll\"><svg id=\"return-codes\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) +
                    "\" role=\"img\" aria-label=\"return codes, expected down, actual across\">\n";
  out += "<text x=\"" + std::to_string(kLeft) + "\" y=\"14\">actual &#8594;</text>";
  out += "<text x=\"0\" y=\"" + std::to_string(kTop - 8) + "\">expected &#8595;</text>\n";
  for (std::size_t c = 0; c < columns.size(); ++c)
    out += "<text x=\"" + std::to_string(kLeft + kCellWidth * c + 8) + "\" y=\"" + std::to_string(kTop - 8) + "\">" +
           escape(columns[c]) + "</text>";
  for (std::size_t r = 0; r < rows.size(); ++r)
    out += "<text x=\"8\" y=\"" + std::to_string(kTop + kCellHeight * r + 18) + "\">" + escape(rows[r]) + "</text>";
  out += "\n";
  const int top_bits = std::bit_width(largest);
  // The second pass draws one cell per pair. The first pass entered every code looked up here, so
  // find does not reach the end and the indexes stay within the grid.
  for (const Json& p : pairs) {
    const std::string e = code_text(p["expected"]), a = code_text(p["actual"]);
    const std::uint64_t n = p["count"];
    const std::size_t r = static_cast<std::size_t>(std::find(rows.begin(), rows.end(), e) - rows.begin());
    const std::size_t c = static_cast<std::size_t>(std::find(columns.begin(), columns.end(), a) - columns.begin());
    // Integer steps from 94, nearly white, down to 36 for the largest count. With a largest count
    // of 1000, which has 10 bits, a count of 1 gives 94 - 5 = 89, a count of 64 with 7 bits gives
    // 94 - 40 = 54, and 1000 itself gives 36.
    const int lightness = 94 - 58 * std::bit_width(n) / top_bits;
    const bool changed = e != a;
    const std::size_t x = kLeft + kCellWidth * c, y = kTop + kCellHeight * r;
    out += "<g class=\"cell\"" + attribute("data-expected", e) + attribute("data-actual", a) +
           attribute("data-count", std::to_string(n)) + "><title>" + escape(e) + " &#8594; " + escape(a) + ": " +
           std::to_string(n) + (changed ? " (changed)" : "") + "</title>";
    // The rectangle is 2 less than the cell each way, which leaves a gap between neighbours. Hue
    // 6, a red, marks a changed code and hue 216, a blue, an unchanged one.
    out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
           std::to_string(kCellWidth - 2) + "\" height=\"" + std::to_string(kCellHeight - 2) + "\" fill=\"hsl(" +
           (changed ? "6" : "216") + ",70%," + std::to_string(lightness) + "%)\"></rect>";
    // Below a lightness of 60 the count gets the light class to stay readable on the dark fill.
    out += "<text" + std::string(lightness < 60 ? " class=\"light\"" : "") + " x=\"" + std::to_string(x + 6) +
           "\" y=\"" + std::to_string(y + 18) + "\">" + std::to_string(n) + "</text></g>\n";
  }
  out += "</svg></div>\n";
  if (!meanings.empty()) {
    out += "<table id=\"meanings\">\n";
    for (const auto& [code, meaning] : meanings.items())
      out += "<tr><td class=\"v\">" + escape(code) + "</td><td>" + escape(meaning.get<std::string>()) + "</td></tr>\n";
    out += "</table>\n";
  }
  return out;
}

// Per amount field that differs: how many differences are a cent, up to
// 1.00 and over 1.00, as bars, then the sums and the largest in a table.
std::string amounts_section(const Json& amounts, const Json& buckets) {
  // The buckets decide which fields appear; amounts is then read by the same paths and must hold
  // each of them.
  if (buckets.empty()) return "<p id=\"amounts-chart\">No amount differs.</p>\n";
  std::vector<html::Bar> bars;
  // Every field gives three bars, those with a count of zero included, so the fields line up in
  // groups of the same three sizes.
  for (const auto& [path, b] : buckets.items())
    for (const char* bucket : {"0.01", "up to 1.00", "over 1.00"})
      bars.push_back({path + ": " + bucket, b[bucket].get<std::uint64_t>(),
                      attribute("data-field", path) + attribute("data-bucket", bucket)});
  std::string out = html::bar_chart("amounts-chart", "amount differences by size, per field", bars);
  out += "<table id=\"amounts\">\n<tr><th>field</th><th class=\"n\">differing</th><th class=\"n\">not numeric</th>"
         "<th class=\"n\">sum of actual - expected</th><th class=\"n\">largest difference</th><th class=\"n\">in "
         "record</th></tr>\n";
  for (const auto& [path, b] : buckets.items()) {
    const Json& a = amounts[path];
    // With no largest record the cell stays empty; number would throw on the null.
    const std::string record = a["largest_record"].is_null() ? "" : number(a["largest_record"]);
    out += "<tr" + attribute("data-field", path) + "><td class=\"v\">" + escape(path) + "</td>";
    out += "<td class=\"n\" data-key=\"differing\">" + number(a["differing"]) + "</td>";
    out += "<td class=\"n\" data-key=\"not_numeric\">" + number(a["not_numeric"]) + "</td>";
    out += "<td class=\"n v\" data-key=\"sum\">" + escape(a["sum"].get<std::string>()) + "</td>";
    out += "<td class=\"n v\" data-key=\"largest\">" + escape(a["largest"].get<std::string>()) + "</td>";
    out += "<td class=\"n\" data-key=\"largest_record\">" + record + "</td></tr>\n";
  }
  return out + "</table>\n";
}

// The flag is the row's own "text" entry, passed on to sheet::shown; escaping comes last, on the
// finished text.
std::string value_cell(const Json& value, bool text) { return "<td class=\"v\">" + escape(sheet::shown(value, text)) + "</td>"; }

}  // namespace

// Returns one complete section. It belongs after compare_page_head, whose body ends with the
// heading for the examples, and before compare_page_end; joined in that order the strings make up
// the page.
std::string compare_page_example(const Json& e, const Json& model) {
  const Json& factor = model["factor"];
  std::string out = "<section class=\"example\"" + attribute("data-record", number(e["record"])) +
                    attribute("data-offset", number(e["offset_expected"])) + ">\n<h3>Record " + number(e["record"]) +
                    ", offset " + number(e["offset_expected"]) + " in expected, " + number(e["offset_actual"]) +
                    " in actual</h3>\n<table>\n<tr><th>field</th><th>expected</th><th>actual</th><th></th></tr>\n";
  for (const Json& row : e["rows"]) {
    // The mark is the row's class as well as the choice of words in its last cell. An empty mark
    // gives neither.
    const std::string mark = row["mark"];
    out += "<tr" + (mark.empty() ? std::string() : attribute("class", mark)) + attribute("data-field", row["path"].get<std::string>()) +
           "><td class=\"v\">" + escape(row["path"].get<std::string>()) + "</td>" + value_cell(row["expected"], row["text"]) +
           value_cell(row["actual"], row["text"]) + "<td>" +
           (mark == "differs" ? "differs" : mark == "tolerated" ? "within tolerance" : "") + "</td></tr>\n";
  }
  out += "</table>\n";
  // The sheet is optional, so its key is tested before it is read. Where sheet_text is present,
  // sheet_differs must be too, as an empty list when the results agree.
  if (e.contains("sheet_text")) {
    std::string verdict = "The sheet's result is actual's.";
    if (!e["sheet_differs"].empty()) {
      std::string list;
      for (const Json& p : e["sheet_differs"]) list += (list.empty() ? "" : ", ") + p.get<std::string>();
      verdict = "The sheet's result differs from actual's in " + list +
                ": actual was not calculated by this library with this factor.";
    }
    out += "<details class=\"sheet\"><summary>This library's calculation sheet for this request (adjustment_factor " +
           escape(factor.get<std::string>()) + ")</summary>\n<pre>" + escape(e["sheet_text"].get<std::string>()) +
           "</pre>\n<p>" + escape(verdict) + "</p></details>\n";
  }
  return out + "</section>\n";
}

std::string compare_page_end() { return html::page_end(); }

// Returns the start of the page and every section up to the examples; the page stays open until
// compare_page_end is appended.
std::string compare_page_head(const Json& model) {
  const Json& r = model["report"];
  // Names as a terminal would show them: control bytes escaped.
  const std::string expected = json_codec::without_controls(model["expected"]["name"].get<std::string>()),
                    actual = json_codec::without_controls(model["actual"]["name"].get<std::string>());
  std::string body = "<h1>Parallel run: <code>" + escape(expected) + "</code> against <code>" + escape(actual) +
                     "</code></h1>\n";
  // The headline is optional and is left out unless it is a string. Each warning's kind becomes
  // the id of its paragraph.
  if (r["headline"].is_string()) body += "<p class=\"pattern\" id=\"pattern\">" + escape(r["headline"].get<std::string>()) + "</p>\n";
  for (const Json& w : r["warnings"])
    body += "<p class=\"warning\"" + attribute("id", w["kind"].get<std::string>()) + ">" + escape(w["text"].get<std::string>()) +
            "</p>\n";

  body += "<table id=\"files\">\n";
  // The side's name is both the key in the model and the row's label. A null record count means a
  // stream, whose length is not known beforehand.
  for (const char* side : {"expected", "actual"}) {
    const Json& f = model[side];
    body += "<tr><th>" + std::string(side) + "</th><td class=\"v\">" +
            escape(json_codec::without_controls(f["name"].get<std::string>())) + "</td><td>" +
            (f["records"].is_null() ? std::string("a stream") : number(f["records"]) + " records") + "</td><td>" +
            escape(f["framing"].get<std::string>()) + "</td></tr>\n";
  }
  body += "</table>\n";

  body += "<h2>Counts</h2>\n" + counts_table(r, model["tolerances"]);
  body += "<h2>Result fields that differ</h2>\n" + fields_chart(r["fields"]);
  body += "<h2>Return codes, expected &#8594; actual</h2>\n" + return_code_map(r["return_codes"], model["meanings"]);
  body += "<h2>Amount differences, actual &#8722; expected</h2>\n" + amounts_section(r["amounts"], model["amount_buckets"]);
  // The number given here should match the sections appended later: 5 examples of 12 differing
  // records read "The first 5 of 12 differing records". With none, the heading is left out.
  if (model["examples"].get<std::uint64_t>() > 0)
    body += "<h2 id=\"examples\">The first " + number(model["examples"]) + " of " + number(r["differing"]) +
            " differing records</h2>\n";
  return html::page_begin("vornax21 compare: " + expected + " against " + actual) + body;
}

}  // namespace vornax21::report
