// One batch run as a page; every number is also in a data-* attribute.
#include "codec/json_codec.hpp"
#include "report/html.hpp"
#include "report/report.hpp"
#include "sheet/sheet.hpp"

namespace vornax21::report {

namespace {

using html::attribute;
using html::escape;


}  // namespace

std::string batch_page(const Json& model) {
  // The model is const, so operator[] cannot add a missing key: each key read below must be
  // present, with null where a value is optional.
  const Json& s = model["summary"];
  // Control bytes are taken out of the names here, once; escape follows where a name enters the
  // markup.
  const std::string input = json_codec::without_controls(model["input"].get<std::string>()),
                    output = json_codec::without_controls(model["output"].get<std::string>());
  const std::string by = model["library"].is_null()
                             ? std::string("this library (vornax21)")
                             : "the library " + json_codec::without_controls(model["library"].get<std::string>());
  std::string body = "<h1>Batch run: <code>" + escape(input) + "</code> &#8594; <code>" + escape(output) +
                     "</code></h1>\n<p>Calculated by " + escape(by) + " on " + std::to_string(model["threads"].get<unsigned>()) +
                     (model["threads"].get<unsigned>() == 1 ? " thread" : " threads") + "; " +
                     escape(model["framing"].get<std::string>()) + ".</p>\n";

  // Each pair holds the key, used both to read the summary and as data-key, and the label shown in
  // the row.
  const std::pair<const char*, const char*> counts[] = {
      {"records", "records"}, {"elapsed_seconds", "seconds"}, {"records_per_second", "records per second"}};
  body += "<table id=\"counts\">\n";
  // A value may arrive as a string, null or an unsigned integer. The chosen text goes into both
  // the cell and data-value, so for a run without a rate data-value holds the words too and a
  // script must not expect a number there.
  for (const auto& [key, label] : counts) {
    // A run too short for a rate has none.
    const std::string value = s[key].is_string() ? s[key].get<std::string>()
                              : s[key].is_null() ? std::string("too short for a rate")
                                                 : std::to_string(s[key].get<std::uint64_t>());
    body += "<tr" + attribute("data-key", key) + "><th>" + label + "</th><td class=\"n\"" + attribute("data-value", value) +
            ">" + escape(value) + "</td></tr>\n";
  }
  body += "</table>\n";

  body += "<h2>Records per return code</h2>\n";
  // One loop fills the bars and the table rows together, since the chart comes before the table on
  // the page; the table therefore grows in a string of its own and is appended after the chart.
  std::vector<html::Bar> bars;
  std::string table = "<table id=\"return-codes\">\n<tr><th>code</th><th>meaning</th><th class=\"n\">records</th>"
                      "<th class=\"n\">sum of total_amount</th></tr>\n";
  for (const Json& c : s["return_codes"]) {
    // An empty meaning marks a code this library does not know: the bar says so in words, while
    // the table leaves its meaning cell empty.
    const std::string code = sheet::shown_code(c["return_code"]), meaning = c["meaning"];
    bars.push_back({code + "  " + (meaning.empty() ? "(not a code of this library)" : meaning),
                    c["records"].get<std::uint64_t>(), attribute("data-code", code)});
    table += "<tr" + attribute("data-code", code) + "><td class=\"v\">" + escape(code) + "</td><td>" + escape(meaning) +
             "</td><td class=\"n\" data-key=\"records\">" + std::to_string(c["records"].get<std::uint64_t>()) +
             "</td><td class=\"n v\" data-key=\"total_amount\">" + escape(c["total_amount"].get<std::string>()) +
             "</td></tr>\n";
  }
  // Without bars a paragraph takes the chart's id, so codes-chart can be found on the page either
  // way. The table still follows, with its heading row alone.
  body += bars.empty() ? "<p id=\"codes-chart\">No record.</p>\n"
                       : html::bar_chart("codes-chart", "records per return code", bars);
  body += table + "</table>\n";

  body += "<h2>Sums of the amount fields</h2>\n<table id=\"amounts\">\n<tr><th>field</th><th class=\"n\">sum</th>"
          "<th class=\"n\">records not numeric</th></tr>\n";
  // The key of each item is the field's path. The sum is a string in the model and is shown as it
  // stands, so nothing is rounded here; not_numeric is a count.
  for (const auto& [path, a] : model["amounts"].items())
    body += "<tr" + attribute("data-field", path) + "><td class=\"v\">" + escape(path) +
            "</td><td class=\"n v\" data-key=\"sum\">" + escape(a["sum"].get<std::string>()) +
            "</td><td class=\"n\" data-key=\"not_numeric\">" + std::to_string(a["not_numeric"].get<std::uint64_t>()) +
            "</td></tr>\n";
  body += "</table>\n";
  return html::page("vornax21 batch: " + input + " to " + output, body);
}

}  // namespace vornax21::report
