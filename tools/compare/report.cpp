/*
 * Turns a finished Tally into a JSON model and prints that model as text. report_model and
 * example_model gather the values; render_text and render_example_text read nothing but these
 * models, so a value must be in a model before it can be printed. The head, which covers the whole
 * run, comes first, and each example then has a model and a text of its own. The key names are the
 * contract between the two halves: a key renamed on one side must be renamed on the other.
 */
#include "compare/report.hpp"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "sheet/sheet.hpp"

namespace vornax21::compare {

namespace {

// A text that fills or exceeds the width still gets one space, so neighbouring columns never run
// together: at width 10, "expected" gets two spaces and a twelve-character text gets one. right()
// does the same in front of the text.
std::string left(const std::string& s, std::size_t width) {
  return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' ');
}
std::string right(const std::string& s, std::size_t width) {
  return s.size() >= width ? " " + s : std::string(width - s.size(), ' ') + s;
}
std::string count_text(const Json& n) { return std::to_string(n.get<std::uint64_t>()); }

std::string plural(std::uint64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

using sheet::shown;

// A return code as every report shows it; null for the codes beyond the
// ones kept apart.
std::string code_shown(const Json& code) { return code.is_null() ? "(other)" : sheet::shown_code(code); }

Json file_json(const FileInfo& f) {
  return {{"name", f.name},
          {"framing", io::describe(f.framing)},
          {"records", f.records ? Json(*f.records) : Json(nullptr)}};
}

}  // namespace

// Copies the counters as they stand, so call it after the last pair has been tallied. The layout
// must be the one the tally was built with, or the tolerances shown would not be those applied.
Json report_model(const Tally& tally, const CompareLayout& layout, const FileInfo& expected, const FileInfo& actual,
                  const std::optional<std::string>& factor) {
  // What matters most comes first: how most records differ, then the
  // warnings.
  Json report;
  const std::string pattern = tally.pattern();
  report["headline"] = pattern.empty() ? Json(nullptr) : Json(pattern);
  Json warnings = Json::array();
  if (tally.inputs_differ() > 0)
    warnings.push_back({{"kind", "inputs_differ"},
                        {"text", "INPUTS DIFFER in " + plural(tally.inputs_differ(), "record", "records") +
                                     ": their request bytes are not the same in both files, so the files are not "
                                     "results of the same requests; these are not calculation differences and are "
                                     "left out below"}});
  for (const auto& [n, kind, longer, shorter] :
       {std::tuple{tally.extra_expected(), "extra_expected", "expected", "actual"},
        std::tuple{tally.extra_actual(), "extra_actual", "actual", "expected"}})
    if (n > 0)
      warnings.push_back({{"kind", kind},
                          {"text", "EXTRA RECORDS: " + std::string(longer) + " has " + plural(n, "record", "records") +
                                       " more than " + shorter + "; they are counted, not compared"}});
  report["warnings"] = std::move(warnings);
  // update() merges the counters into the same object; Tally::report() sets neither "headline" nor
  // "warnings", so both survive.
  report.update(tally.report());

  Json model;
  model["report"] = std::move(report);
  model["expected"] = file_json(expected);
  model["actual"] = file_json(actual);
  model["amount_buckets"] = tally.amount_buckets();
  Json tolerances = Json::object();
  for (const ResultField& f : layout.results())
    if (f.tolerance) tolerances[f.path] = f.tolerance->text;
  model["tolerances"] = std::move(tolerances);
  Json meanings = Json::object();
  // Reads the codes back from the finished report, so it has to follow the move into the model.
  // Codes the tally did not keep apart are null and are skipped; a code found in several pairs
  // sets the same entry again.
  for (const Json& pair : model["report"]["return_codes"])
    for (const char* side : {"expected", "actual"})
      if (pair[side].is_string()) {
        const std::string code = pair[side];
        if (const std::string_view m = layout.meaning(code); !m.empty()) meanings[code] = std::string(m);
      }
  model["meanings"] = std::move(meanings);
  model["factor"] = factor ? Json(*factor) : Json(nullptr);
  model["examples"] = tally.examples().size();
  return model;
}

// Builds the rows by slicing both stored records at each field's offset. A null sheet_adjustment
// leaves out every sheet key, and render_example_text checks for that absence.
Json example_model(const Example& e, const Tally& tally, const CompareLayout& layout,
                   const VORNAX21_AdjustmentBlock* sheet_adjustment) {
  Json rows = Json::array();
  for (const LayoutField& f : layout.fields()) {
    // Marks exist only for result fields, and result_index is -1 for the others, so the test must
    // guard the lookup. Request fields can be called the same because Tally::pair makes an example
    // only after all request spans have matched.
    const Mark mark = f.result ? e.marks[static_cast<std::size_t>(f.result_index)] : Mark::same;
    const std::string_view expected_bytes(e.expected.data() + f.field.offset, f.field.width);
    const std::string_view actual_bytes(e.actual.data() + f.field.offset, f.field.width);
    rows.push_back({{"path", f.path},
                    {"expected", json_codec::field_value(expected_bytes, f.field)},
                    {"actual", json_codec::field_value(actual_bytes, f.field)},
                    {"mark", mark == Mark::differs ? "differs" : mark == Mark::tolerated ? "tolerated" : ""},
                    {"text", !f.field.numeric()}});
  }
  Json j = {{"record", e.record}, {"offset_expected", e.offset_expected}, {"offset_actual", e.offset_actual},
            {"rows", std::move(rows)}, {"json", tally.example_json(e)}};
  if (sheet_adjustment != nullptr) {
    // The request bytes are the same on both sides: EXPECTED's, with the
    // factor given.
    Request request;
    // Reads sizeof request.calc bytes, so the stored record must be at least that long;
    // Tally::pair stores record_size() bytes.
    std::memcpy(&request.calc, e.expected.data(), sizeof request.calc);
    request.adjustment = *sheet_adjustment;
    Json sheet = sheet::explain(request);
    // The result fields are read from request.calc after explain() has run, so this comparison
    // cannot move above that call.
    const char* result = reinterpret_cast<const char*>(&request.calc);
    Json differs = Json::array();
    // Compares bytes and applies no tolerance, so a field marked "tolerated" in the rows can still
    // be listed here.
    for (const ResultField& f : layout.results())
      if (std::memcmp(result + f.offset, e.actual.data() + f.offset, f.width) != 0) differs.push_back(f.path);
    // The text has to be rendered before the sheet is moved into the JSON below.
    j["sheet_text"] = sheet::render_text(sheet);
    j["sheet_differs"] = std::move(differs);
    j["json"]["sheet"] = std::move(sheet);
  }
  return j;
}

std::string render_text(const Json& model) {
  const Json& r = model["report"];
  std::ostringstream out;
  const std::uint64_t differing = r["differing"];

  // What matters most comes first.
  if (r["headline"].is_string()) out << r["headline"].get<std::string>() << "\n";
  for (const Json& w : r["warnings"]) out << w["text"].get<std::string>() << "\n";
  // The position is still 0 when there was neither a headline nor a warning, and the report then
  // starts without a blank line.
  if (out.tellp() > 0) out << "\n";

  for (const char* side : {"expected", "actual"}) {
    const Json& f = model[side];
    out << left(side, 10) << json_codec::without_controls(f["name"].get<std::string>()) << ": "
        << (f["records"].is_null() ? std::string("a stream") : plural(f["records"], "record", "records")) << ", "
        << f["framing"].get<std::string>() << "\n";
  }
  out << "\n";
  std::string tolerances;
  for (const auto& [path, amount] : model["tolerances"].items())
    tolerances += (tolerances.empty() ? "" : ", ") + path + " " + amount.get<std::string>();
  const std::pair<const char*, const char*> counts[] = {
      {"records compared", "records"},   {"identical", "identical"},           {"differing", "differing"},
      {"within tolerance", "within_tolerance"}, {"inputs differ", "inputs_differ"},
      {"extra in expected", "extra_expected"}, {"extra in actual", "extra_actual"}};
  for (const auto& [label, key] : counts) {
    out << left(label, 20) << right(count_text(r[key]), 12);
    if (std::string(key) == "within_tolerance" && !tolerances.empty()) out << "   (tolerance: " << tolerances << ")";
    out << "\n";
  }

  out << "\nresult fields that differ (records)\n";
  std::vector<std::pair<std::string, std::uint64_t>> fields;
  for (const auto& [path, n] : r["fields"].items())
    if (n.get<std::uint64_t>() > 0) fields.emplace_back(path, n.get<std::uint64_t>());
  // The stable sort keeps fields with equal counts in the order the model lists them: 5, 9, 5
  // prints as 9, 5, 5 with the first 5 still ahead of the other.
  std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (fields.empty()) out << "  none\n";
  for (const auto& [path, n] : fields) out << "  " << left(path, 30) << right(std::to_string(n), 12) << "\n";

  out << "\nreturn codes, expected -> actual (records)\n";
  if (r["return_codes"].empty()) out << "  none\n";
  for (const Json& pair : r["return_codes"]) {
    const std::string e = code_shown(pair["expected"]), a = code_shown(pair["actual"]);
    out << "  " << left(e + " -> " + a, 18) << right(count_text(pair["count"]), 12)
        << (pair["expected"] != pair["actual"] ? "   changed" : "") << "\n";
  }
  if (!model["meanings"].empty()) {
    out << "meanings\n";
    for (const auto& [code, meaning] : model["meanings"].items())
      out << "  " << code << "  " << meaning.get<std::string>() << "\n";
  }

  out << "\namount differences, actual - expected\n";
  const Json& buckets = model["amount_buckets"];
  if (buckets.empty()) {
    out << "  none\n";
  } else {
    out << "  " << left("field", 28) << right("differing", 10) << right("0.01", 10) << right("up to 1.00", 12)
        << right("over 1.00", 11) << right("not numeric", 13) << right("sum", 16) << right("largest", 14)
        << right("in record", 11) << "\n";
    // The buckets name only amount fields with at least one difference, while Tally::report() has
    // an entry for every amount field, so the lookup in "amounts" always finds its path.
    for (const auto& [path, b] : buckets.items()) {
      const Json& a = r["amounts"][path];
      // largest_record is null when all of the field's differences were in bytes that are not
      // numbers; a dash stands in for it.
      out << "  " << left(path, 28) << right(count_text(a["differing"]), 10) << right(count_text(b["0.01"]), 10)
          << right(count_text(b["up to 1.00"]), 12) << right(count_text(b["over 1.00"]), 11)
          << right(count_text(a["not_numeric"]), 13) << right(a["sum"], 16) << right(a["largest"], 14)
          << right(a["largest_record"].is_null() ? "-" : count_text(a["largest_record"]), 11) << "\n";
    }
  }

  // With no examples kept, the report ends before the heading. Otherwise 10 examples of 250 give
  // "the first 10 of 250 differing records", and equal numbers drop "the first".
  const std::uint64_t examples = model["examples"];
  if (examples == 0) return out.str();
  out << "\n"
      << (examples == differing ? "the " + plural(differing, "differing record", "differing records")
                                : "the first " + std::to_string(examples) + " of " +
                                      plural(differing, "differing record", "differing records"))
      << ", field by field (* differs, ~ differs within its tolerance)\n";
  return out.str();
}

// The model supplies only the factor. When the example carries a sheet the factor must be a
// string, since get<std::string>() throws on null; a caller that passes a sheet_adjustment
// therefore has to give report_model the factor too.
std::string render_example_text(const Json& e, const Json& model) {
  std::ostringstream out;
  out << "\nrecord " << count_text(e["record"]) << ", offset " << count_text(e["offset_expected"])
      << " in expected, " << count_text(e["offset_actual"]) << " in actual\n";
  out << "    " << left("field", 32) << left("expected", 24) << "actual\n";
  for (const Json& row : e["rows"]) {
    const std::string mark = row["mark"];
    const bool text = row["text"];
    out << "  " << (mark == "differs" ? "*" : mark == "tolerated" ? "~" : " ") << " " << left(row["path"], 32)
        << left(shown(row["expected"], text), 24) << shown(row["actual"], text) << "\n";
  }
  if (!e.contains("sheet_text")) return out.str();
  out << "\n  this library's calculation sheet for this request (adjustment_factor "
      << model["factor"].get<std::string>() << "):\n";
  // Splitting at line ends puts the bar before each line; a final line end adds no empty line.
  std::istringstream sheet(e["sheet_text"].get<std::string>());
  for (std::string line; std::getline(sheet, line);) out << "  | " << line << "\n";
  std::vector<std::string> differs;
  for (const Json& path : e["sheet_differs"]) differs.push_back(path);
  if (differs.empty()) {
    out << "  the sheet's result is actual's\n";
  } else {
    std::string list;
    for (const std::string& p : differs) list += (list.empty() ? "" : ", ") + p;
    out << "  the sheet's result differs from actual's in " << list
        << ": actual was not calculated by this library with this factor\n";
  }
  return out.str();
}

}  // namespace vornax21::compare
