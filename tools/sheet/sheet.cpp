#include "sheet.hpp"

#include <iomanip>
#include <map>
#include <sstream>
#include <vector>

#include "decimal/decimal.hpp"
#include "driver/explain.hpp"
#include "driver/trace.hpp"

namespace vornax21::sheet {

namespace {

using decimal::Exact;
using decimal::wide;
using json_codec::Json;

std::string name_of(std::string_view name, int entry) {
  return entry == 0 ? std::string(name) : std::string(name) + "[" + std::to_string(entry) + "]";
}

const char* op_name(trace::Op op) {
  switch (op) {
    case trace::Op::value: return "value";
    case trace::Op::product: return "product";
    case trace::Op::sum: return "sum";
    case trace::Op::difference: return "difference";
    case trace::Op::quotient: return "quotient";
  }
  return "";
}

Json target_json(const trace::Target& t) {
  return {{"name", name_of(t.name, t.entry)}, {"digits", t.digits}, {"scale", t.scale},
          {"signed", t.is_signed}, {"in_record", t.in_record}};
}

// The quotient numerator / divisor with `scale` decimals, cut off (not
// rounded); `complete` tells whether nothing was cut.
Exact cut_quotient(Exact numerator, Exact divisor, int scale, bool& complete) {
  wide n = numerator.raw;
  wide d = divisor.raw;
  const int shift = scale - numerator.scale + divisor.scale;
  if (shift >= 0) n *= decimal::pow10(shift);
  else d *= decimal::pow10(-shift);
  complete = n % d == 0;
  return {n / d, scale};
}

// The trace as data: one JSON object per event, in the order of the calculation.
class SheetObserver : public trace::Observer {
 public:
  Json events = Json::array();

  void enter(std::string_view procedure, int entry) override {
    events.push_back({{"event", "enter"}, {"procedure", procedure}, {"entry", entry}});
  }
  void leave(std::string_view procedure) override {
    events.push_back({{"event", "leave"}, {"procedure", procedure}});
  }
  void check(std::string_view condition, int entry, bool holds) override {
    events.push_back({{"event", "check"}, {"condition", condition}, {"entry", entry}, {"holds", holds}});
  }
  void computed(const trace::Target& target, const trace::FormulaView& formula, Exact exact, wide stored) override {
    Json e = formula_event("computed", target, formula);
    Exact value = exact;
    bool complete = true;
    if (formula.op == trace::Op::quotient) {
      // The core hands over the numerator; the quotient is shown to six more
      // decimals than the target keeps, with "..." when it goes on.
      e["numerator"] = decimal::to_string(exact);
      value = cut_quotient(exact, formula.terms.back().value, target.scale + 6, complete);
      while (complete && value.scale > target.scale && value.raw % 10 == 0) value = {value.raw / 10, value.scale - 1};
    }
    const Exact kept{stored, target.scale};
    e["exact"] = decimal::to_string(value) + (complete ? "" : "...");
    e["stored"] = decimal::to_string(kept);
    const bool rounded = !complete || decimal::compare(value, kept) != 0;
    e["rounding"] = rounded ? "rounded half away from zero to " + std::to_string(target.scale) + " decimals" : "exact";
    events.push_back(std::move(e));
  }
  void skipped(const trace::Target& target, const trace::FormulaView& formula, std::string_view reason) override {
    Json e = formula_event("skipped", target, formula);
    e["reason"] = reason;
    events.push_back(std::move(e));
  }
  void moved(const trace::Target& target, std::string_view bytes, std::string_view source) override {
    events.push_back({{"event", "moved"}, {"target", target_json(target)}, {"bytes", json_codec::bytes_value(bytes)}, {"source", source}});
  }
  void return_code(std::string_view code) override {
    events.push_back({{"event", "return_code"}, {"code", code}, {"meaning", return_code_meaning(code)}});
  }
  void refused(std::string_view code, const trace::Target& field, std::string_view reason) override {
    events.push_back({{"event", "refused"}, {"code", code}, {"field", target_json(field)}, {"reason", reason},
                      {"meaning", return_code_meaning(code)}});
  }

 private:
  static Json formula_event(const char* kind, const trace::Target& target, const trace::FormulaView& formula) {
    Json operands = Json::array();
    for (const trace::Operand& o : formula.terms)
      operands.push_back({{"name", name_of(o.name, o.entry)}, {"value", decimal::to_string(o.value)}});
    return {{"event", kind}, {"target", target_json(target)}, {"op", op_name(formula.op)}, {"operands", operands}};
  }
};

// "a x b / c" with the operands' names or values.
std::string formula_text(const Json& e, const char* key) {
  const std::string op = e["op"];
  const Json& terms = e["operands"];
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) {
      if (op == "sum") out += " + ";
      else if (op == "difference") out += " - ";
      else if (op == "quotient" && i + 1 == terms.size()) out += " / ";
      else out += " x ";
    }
    // An operand that is itself a formula is bracketed.
    const std::string term = terms[i][key];
    out += term.find(' ') == std::string::npos ? term : "(" + term + ")";
  }
  return out;
}

std::string where_stored(const Json& target) {
  return std::string(target["in_record"].get<bool>() ? "CalcRecord field" : "work field") + ", " +
         std::to_string(target["digits"].get<int>() - target["scale"].get<int>()) + " integer digits, " +
         std::to_string(target["scale"].get<int>()) + " decimals" + (target["signed"].get<bool>() ? ", signed" : "");
}

// What the trace says about the road taken: path, route and variant; the
// checks made once (tests repeated per entry are the loops' own); and the
// last check made before the return code was set, or the refusal.
Json road_of(const Json& events) {
  std::string path = "none (decided before a path was chosen)", route, variant;
  Json decided = nullptr, last_check = nullptr, refusal = nullptr;
  std::map<std::string, int> times;
  for (const Json& e : events) {
    const std::string kind = e["event"];
    if (kind == "check") {
      ++times[e["condition"].get<std::string>()];
      last_check = e;
    }
    if (kind == "return_code") decided = last_check;
    if (kind == "refused") refusal = e;
    if (kind != "enter") continue;
    const std::string p = e["procedure"];
    if (p == "calculate_split_rate") path = "split-rate path";
    if (p == "calculate_code_table") path = "code-table path";
    if (p == "low-count route" || p == "entry route") route = p;
    if (p.starts_with("entry_variant_")) variant = std::string(1, static_cast<char>(std::toupper(p.back())));
  }
  Json checks = Json::array();
  for (const Json& e : events)
    if (e["event"] == "check" && times[e["condition"].get<std::string>()] == 1)
      checks.push_back({{"condition", e["condition"]}, {"holds", e["holds"]}});
  Json road = {{"path", path}};
  if (!route.empty()) road["route"] = route;
  if (!variant.empty()) road["variant"] = variant;
  road["checks"] = checks;
  road["decided_by"] = refusal.is_null() ? decided : refusal;
  return road;
}

// A procedure or a check with the table entry it works on:
// "compute_line_amount (line 2)", "entry_variant_c (entry 1)".
std::string with_entry(std::string text, int entry) {
  if (entry != 0) {
    const bool line = text.find("line") != std::string::npos;
    text.append(line ? " (line " : " (entry ").append(std::to_string(entry)).append(")");
  }
  return text;
}

std::string procedure_heading(const Json& enter) { return with_entry(enter["procedure"], enter["entry"]); }

std::string sheet_text(const Json& events, const Json& road, const Json& result) {
  std::ostringstream out;
  // The procedures under way; after one returns, what follows belongs to
  // its caller again and gets the caller's heading.
  std::vector<const Json*> calls;
  bool returned = false;
  for (const Json& e : events) {
    const std::string kind = e["event"];
    if (kind == "leave") {
      if (!calls.empty()) calls.pop_back();
      returned = true;
      continue;
    }
    if (returned && kind != "enter" && !calls.empty())
      out << "\n" << procedure_heading(*calls.back()) << ", continued\n";
    returned = false;
    if (kind == "enter") {
      calls.push_back(&e);
      out << "\n" << procedure_heading(e) << "\n";
    } else if (kind == "check") {
      out << "  check   " << with_entry(e["condition"], e["entry"]) << ": " << (e["holds"].get<bool>() ? "yes" : "no")
          << "\n";
    } else if (kind == "computed" || kind == "skipped") {
      const std::string target = e["target"]["name"];
      const std::string pad(target.size() + 3, ' ');
      const std::string names = formula_text(e, "name");
      const std::string values = formula_text(e, "value");
      out << "  " << target << " = " << names << "\n";
      std::string line = values == names ? "" : values;
      if (kind == "skipped") {
        if (!line.empty()) out << pad << "= " << line << "\n";
        out << pad << "skipped: " << e["reason"].get<std::string>() << "; " << target << " keeps its value\n";
        continue;
      }
      const std::string exact = e["exact"];
      if (e["op"] != "value") line += (line.empty() ? "" : " = ") + exact;
      if (!line.empty()) out << pad << "= " << line << "\n";
      out << pad << "-> " << e["stored"].get<std::string>() << "  (" << e["rounding"].get<std::string>() << "; "
          << where_stored(e["target"]) << ")\n";
    } else if (kind == "moved") {
      const Json& bytes = e["bytes"];
      out << "  " << e["target"]["name"].get<std::string>() << " <- "
          << (bytes.is_string() ? "\"" + bytes.get<std::string>() + "\"" : display(bytes)) << " ("
          << e["source"].get<std::string>() << ")\n";
    } else if (kind == "return_code") {
      out << "  return_code <- \"" << e["code"].get<std::string>() << "\" (" << e["meaning"].get<std::string>() << ")\n";
    } else if (kind == "refused") {
      out << "  REFUSED \"" << e["code"].get<std::string>() << "\": " << e["field"]["name"].get<std::string>() << " "
          << e["reason"].get<std::string>() << "\n"
          << "  (the record goes back as initialised; the calculation's writes are dropped)\n";
    }
  }
  out << "\nPath:       " << road["path"].get<std::string>();
  if (road.contains("route")) out << ", " << road["route"].get<std::string>();
  if (road.contains("variant")) out << ", variant " << road["variant"].get<std::string>();
  out << "\n";
  out << "Checks made once, in order:\n";
  for (const Json& c : road["checks"])
    out << "  " << c["condition"].get<std::string>() << ": " << (c["holds"].get<bool>() ? "yes" : "no") << "\n";
  const Json& decided = road["decided_by"];
  if (decided.is_object() && decided["event"] == "check")
    out << "Decided by: " << with_entry(decided["condition"], decided["entry"]) << ": "
        << (decided["holds"].get<bool>() ? "yes" : "no") << "\n";
  else if (decided.is_object())
    out << "Decided by: refusal \"" << decided["code"].get<std::string>() << "\" on "
        << decided["field"]["name"].get<std::string>() << " (" << decided["reason"].get<std::string>() << ")\n";
  out << "\nResult\n" << result_table(result);
  return out.str();
}

}  // namespace

std::string display(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.contains("raw")) return "raw \"" + v["raw"].get<std::string>() + "\"";
  return "hex " + v["hex"].get<std::string>();
}

std::string result_table(const Json& result) {
  std::ostringstream out;
  out << std::left << std::setw(18) << "return_code" << display(result["return_code"]) << "  "
      << result["return_code_meaning"].get<std::string>() << "\n";
  for (const char* name : {"version_id", "line_count_1_3", "line_count_total", "excess_amount", "total_amount", "flat_amount"})
    out << std::setw(18) << name << display(result[name]) << "\n";
  out << "\n" << std::right << std::setw(5) << "entry" << std::setw(14) << "entry_amount" << std::setw(8) << "line"
      << std::setw(12) << "line_count" << std::setw(14) << "line_amount" << "\n";
  for (std::size_t i = 0; i < result["entry_amounts"].size(); ++i)
    out << std::setw(5) << i + 1 << std::setw(14) << display(result["entry_amounts"][i]) << std::setw(8) << i + 1
        << std::setw(12) << display(result["line_counts"][i]) << std::setw(14) << display(result["line_amounts"][i]) << "\n";
  return out.str();
}

Json explain(Request& request) {
  SheetObserver observer;
  driver::explain(&request.calc, &request.version, &request.adjustment, observer);
  Json sheet = {{"format_version", kFormatVersion}};
  sheet.update(road_of(observer.events));
  sheet["trace"] = std::move(observer.events);
  sheet["result"] = json_codec::result_to_json(request.calc, request.version);
  return sheet;
}

std::string render_text(const Json& sheet) { return sheet_text(sheet["trace"], sheet, sheet["result"]); }

}  // namespace vornax21::sheet
