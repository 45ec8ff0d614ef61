/*
 * Turns the events of a traced calculation into a JSON sheet, and that sheet into text. The
 * observer converts events as the calculation reports them and remembers where the checks stand,
 * so that a return code can point back to the check behind it. A walk over the finished events
 * then works out the path, route, variant and deciding event. explain() joins these with the trace
 * and the result. The text is rendered from that JSON alone, so both forms carry the same values.
 */
#include "sheet/sheet.hpp"

#include <iomanip>
#include <map>
#include <sstream>
#include <variant>
#include <vector>

#include "trace/amounts.hpp"
#include "trace/explain.hpp"
#include "trace/trace.hpp"

namespace vornax21::sheet {

namespace {

using decimal::Exact;
using json_codec::Json;
using trace::Operand;

// Entry 0 stands for a field outside a table and leaves the name bare; line_count with entry 2
// becomes "line_count[2]". check_kind() cuts names at the bracket again, so the two must agree on
// this form.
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
  // The switch has no default, so a compiler that checks enum switches can point out an enumerator
  // without a case; this return serves values outside the enumeration.
  return "";
}

const char* relation_name(trace::Relation r) {
  switch (r) {
    case trace::Relation::less: return "<";
    case trace::Relation::greater: return ">";
    case trace::Relation::equal: return "=";
    case trace::Relation::one_of: return "in";
    case trace::Relation::blank: return "blank";
    case trace::Relation::numeric: return "numeric";
  }
  return "";
}

const char* reason_key(trace::RefusalReason r) {
  switch (r) {
    case trace::RefusalReason::not_numeric: return "not_numeric";
    case trace::RefusalReason::negative: return "negative";
    case trace::RefusalReason::too_wide: return "too_wide";
  }
  return "";
}

const char* reason_text(trace::RefusalReason r) {
  switch (r) {
    case trace::RefusalReason::not_numeric: return "holds a byte other than a digit";
    case trace::RefusalReason::negative: return "is negative: negative amounts are not accepted";
    case trace::RefusalReason::too_wide: return "needs more integer digits than the field has";
  }
  return "";
}

Json target_json(const trace::Target& t) {
  return {{"name", name_of(t.name, t.entry)}, {"digits", t.digits}, {"scale", t.scale},
          {"signed", t.is_signed}, {"in_record", t.in_record}};
}

// An operand as data: its name (null for a literal), and its value as a
// decimal or its bytes; a set's members as a list.
Json operand_json(const Operand& o, bool set = false) {
  // The null name is what later marks a literal: operand_text(), check_kind() and the "moved" line
  // in sheet_text() test for it.
  Json j = {{"name", o.name.empty() ? Json(nullptr) : Json(name_of(o.name, o.entry))}};
  if (o.kind == Operand::Kind::number) {
    j["value"] = decimal::to_string(o.value);
  } else if (set) {
    Json members = Json::array();
    for (std::size_t at = 0; at < o.text.size();) {
      // The min turns "not found" into the end of the text; without it npos + 1 would wrap to 0
      // and the loop would start over. For "0 1" the first space is at 1 and gives "0", then at is
      // 2, the end 3 gives "1", and at becomes 4, which ends the loop. An empty text gives an
      // empty list.
      const std::size_t space = std::min(o.text.find(' ', at), o.text.size());
      members.push_back(std::string(o.text.substr(at, space - at)));
      at = space + 1;
    }
    j["members"] = members;
  } else {
    j["text"] = json_codec::bytes_value(o.text);
  }
  return j;
}

// "line_count_total 12", "start_date \"20240101\"", "LOW_COUNT_LIMIT 5",
// "\"000\"", "0.00", "split-rate codes", "(\"0\", \"1\")".
std::string quoted(const Json& text) { return text.is_string() ? json_codec::quoted(text.get<std::string>()) : display(text); }
// Works on the JSON made by operand_json(), not on the trace's own operand. A literal is shown by
// its value or its list of members; a named operand by its name and value, except that a named set
// is shown by its name alone.
std::string operand_text(const Json& o) {
  std::string value;
  if (o.contains("value")) value = o["value"];
  else if (o.contains("text")) value = quoted(o["text"]);
  if (o["name"].is_null()) {
    if (!o.contains("members")) return value;
    std::string list;
    for (const Json& m : o["members"]) list += (list.empty() ? "" : ", ") + json_codec::quoted(m.get<std::string>());
    return "(" + list + ")";
  }
  const std::string name = o["name"];
  return o.contains("members") || value.empty() ? name : name + " " + value;
}

std::string condition_text(const Json& left, const std::string& relation, const Json& right) {
  std::string text = operand_text(left) + " " + relation;
  // The right side is null for the relations "blank" and "numeric", which then end the text, as in
  // "line_count numeric".
  if (!right.is_null()) text += " " + operand_text(right);
  return text;
}

// The quotient numerator / divisor with `scale` decimals, cut off (not
// rounded); `complete` tells whether nothing was cut.
Exact cut_quotient(Exact numerator, Exact divisor, int scale, bool& complete) {
  decimal::wide n = numerator.raw;
  decimal::wide d = divisor.raw;
  // Scales the raw integers so that a plain integer division yields the wanted decimals. For
  // 100.00 / 3 to 8 decimals: raw 10000 with scale 2 and raw 3 with scale 0 give a shift of 8 - 2
  // + 0 = 6, then 10000000000 / 3 = 3333333333, read as 33.33333333. A negative shift widens the
  // divisor instead, so no digit of the numerator is lost before the division. The divisor must
  // not be zero.
  const int shift = scale - numerator.scale + divisor.scale;
  if (shift >= 0) n *= decimal::pow10(shift);
  else d *= decimal::pow10(-shift);
  // Must be taken from the scaled numbers: a remainder here means that more decimals follow than
  // were asked for.
  complete = n % d == 0;
  return {n / d, scale};
}

// The trace as data: one JSON object per event, in the order of the calculation.
class SheetObserver : public trace::Observer {
 public:
  // Filled by record() during the calculation; explain() moves it into the sheet once the road has
  // been read from it.
  Json events = Json::array();

  void record(const trace::Event& event) override {
    // The size before the push is the index the check is about to get, so this line has to come
    // before the next one. The visit picks the overload for the event's type, and an event type
    // without an overload does not compile.
    if (std::holds_alternative<trace::Check>(event)) checks_.push_back(events.size());
    events.push_back(std::visit(*this, event));
  }

  Json operator()(const trace::Enter& e) const {
    return {{"event", "enter"}, {"procedure", trace::procedure_name(e.procedure)}, {"entry", e.entry}};
  }
  Json operator()(const trace::Leave& e) const {
    return {{"event", "leave"}, {"procedure", trace::procedure_name(e.procedure)}, {"entry", e.entry},
            {"closed_by_refusal", e.closed_by_refusal}};
  }
  Json operator()(const trace::Check& e) const {
    // These two relations test the left operand alone, so the right one is written as null rather
    // than read.
    const bool has_right = e.relation != trace::Relation::blank && e.relation != trace::Relation::numeric;
    const Json left = operand_json(e.left);
    const Json right = has_right ? operand_json(e.right, e.relation == trace::Relation::one_of) : Json(nullptr);
    return {{"event", "check"}, {"condition", condition_text(left, relation_name(e.relation), right)},
            {"left", left}, {"relation", relation_name(e.relation)}, {"right", right}, {"holds", e.holds},
            {"entry", e.left.entry}};
  }
  Json operator()(const trace::Computed& e) const {
    // Starts from the part shared with skipped events, then adds the exact value, the stored
    // value, and whether rounding or a refusal took place.
    Json j = formula_event("computed", e.target, e.op, e.terms);
    Exact value = e.exact;
    bool complete = true;
    if (e.op == trace::Op::quotient) {
      // The core hands over the numerator; the quotient is shown to six more
      // decimals than the target keeps, with "..." when it goes on.
      j["numerator"] = decimal::to_string(e.exact);
      // The divisor is the last term. With a target of 2 decimals the quotient is cut at 8: 100.00
      // / 4 gives 25.00000000, and the loop below strips zeros down to 25.00, stopping at the
      // target's own scale. A quotient that was cut keeps its digits, because zeros at its end are
      // followed by others.
      value = cut_quotient(e.exact, e.terms.back().value, e.target.scale + 6, complete);
      while (complete && value.scale > e.target.scale && value.raw % 10 == 0) value = {value.raw / 10, value.scale - 1};
    }
    j["exact"] = decimal::to_string(value) + (complete ? "" : "...");
    j["stored"] = decimal::to_string(e.stored);
    j["rounding"] = e.rounding == trace::Rounding::exact ? "exact" : "rounded";
    j["store"] = e.store == trace::Store::stored ? "stored" : "refused";
    return j;
  }
  Json operator()(const trace::Skipped& e) const {
    // A skipped formula has neither an exact nor a stored value; computed_text() therefore returns
    // before it asks for them.
    Json j = formula_event("skipped", e.target, e.op, e.terms);
    j["reason"] = "the divisor is zero";
    return j;
  }
  Json operator()(const trace::Moved& e) const {
    Json j = {{"event", "moved"}, {"target", target_json(e.target)}, {"bytes", json_codec::bytes_value(e.bytes)}};
    // digits moved into a numeric field are shown as the decimal they are
    const auto* p = reinterpret_cast<const unsigned char*>(e.bytes.data());
    // The name lookup covers the record's layout, so work fields are left out, and bytes that are
    // not all digits have no decimal form. Without "value" the text falls back to the bytes, which
    // are in the event either way.
    if (e.target.in_record && is_numeric_field(e.target) && decimal::is_numeric(p, e.bytes.size()))
      j["value"] = json_codec::digits_to_decimal(e.bytes, e.target.scale);
    j["source"] = operand_json(e.source);
    return j;
  }
  Json operator()(const trace::AddonLookup& e) const {
    const auto byte = [](unsigned char c) { return json_codec::bytes_value({reinterpret_cast<const char*>(&c), 1}); };
    // Row 0 and level 0 mean that nothing was selected and become null. The amount needs both;
    // with row 2 and level 0 it is null although the row is shown.
    return {{"event", "lookup"},
            {"table", "ADDON_AMOUNTS"},
            {"rate_indicator", byte(e.rate_indicator)},
            {"level_key", byte(e.level_key)},
            {"row", e.row != 0 ? Json(e.row) : Json(nullptr)},
            {"level", e.level != 0 ? Json(e.level) : Json(nullptr)},
            {"amount", e.row != 0 && e.level != 0 ? Json(decimal::to_string(e.amount)) : Json(nullptr)}};
  }
  Json operator()(const trace::ReturnCode& e) const {
    // The deciding check by its place in the trace.
    const bool known = e.decided_by != 0 && e.decided_by <= checks_.size();
    return {{"event", "return_code"}, {"code", e.code}, {"meaning", json_codec::return_code_text(e.code)},
            {"decided_by", known ? Json(checks_[e.decided_by - 1]) : Json(nullptr)}};
  }
  Json operator()(const trace::Refused& e) const {
    return {{"event", "refused"}, {"code", e.code}, {"field", target_json(e.field)}, {"reason", reason_key(e.reason)},
            {"detail", reason_text(e.reason)}, {"meaning", json_codec::return_code_text(e.code)}};
  }

 private:
  std::vector<std::size_t> checks_;  // the place in `events` of each check, in order

  // A record field that holds a number: digits with a scale, or a count.
  static bool is_numeric_field(const trace::Target& t) {
    // Decimals settle the matter at once. A count has scale 0, just as a text field may, so it has
    // to be looked up by name, first among the record's own fields and then among the fields of
    // the table entries. A name found in neither is not numeric.
    if (t.scale > 0) return true;
    for (const Field& f : layout::calc_record_fields)
      if (f.name == t.name) return f.numeric();
    for (const Table& table : layout::tables)
      for (const Field& f : layout::fields_of(table.entry))
        if (f.name == t.name) return f.numeric();
    return false;
  }
  // The common part of computed and skipped events. Operands are written with their decimal value,
  // so formula terms have to be numbers.
  static Json formula_event(const char* kind, const trace::Target& target, trace::Op op,
                            std::span<const Operand> terms) {
    Json operands = Json::array();
    for (const Operand& o : terms)
      operands.push_back({{"name", name_of(o.name, o.entry)}, {"value", decimal::to_string(o.value)}});
    return {{"event", kind}, {"target", target_json(target)}, {"op", op_name(op)}, {"operands", operands}};
  }
};

// "a x b / c" with the operands' names or values.
std::string formula_text(const Json& e, const char* key) {
  // Called once with "name" and once with "value" to give the two matching lines of a formula. In
  // a quotient the last term alone is the divisor and the earlier ones are multiplied: 3, 2.50 and
  // 4 give "3 x 2.50 / 4". A single term comes out without an operator.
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
    // A space is the sign of a formula, since the operators above are written with spaces around
    // them.
    out += term.find(' ') == std::string::npos ? term : "(" + term + ")";
  }
  return out;
}

// digits counts the whole field, decimals included: 9 digits with scale 2 are shown as 7 integer
// digits and 2 decimals.
std::string where_stored(const Json& target) {
  return std::string(target["in_record"].get<bool>() ? "CalcRecord field" : "work field") + ", " +
         std::to_string(target["digits"].get<int>() - target["scale"].get<int>()) + " integer digits, " +
         std::to_string(target["scale"].get<int>()) + " decimals" + (target["signed"].get<bool>() ? ", signed" : "");
}

// A check without its values and table entries, as the same test made in a
// loop over the entries looks each time: "line_count numeric".
std::string check_kind(const Json& check) {
  // Named operands lose their value and index, so line_count[1] and line_count[2] both become
  // "line_count"; a literal keeps its text, which is what tells two tests of the same field apart.
  // The result serves as a map key, so a blank left at the end by a missing right side does no
  // harm.
  const auto plain = [](const Json& o) {
    if (o.is_null()) return std::string();
    if (o["name"].is_null()) return operand_text(o);
    const std::string name = o["name"];
    return name.substr(0, name.find('['));
  };
  return plain(check["left"]) + " " + check["relation"].get<std::string>() + " " + plain(check["right"]);
}

// What the trace says about the road taken: path, route and variant; the
// checks made once (tests repeated per entry are the loops' own); and the
// check that decided the return code (as the calculation names it), or the
// refusal.
Json road_of(const Json& events) {
  // Stays in place when no procedure that marks a path is entered, for instance when the return
  // code is set or the record refused beforehand.
  std::string path = "none (decided before a path was chosen)", route, variant;
  Json decided = nullptr, refusal = nullptr;
  // Counted over the whole trace first and used in a second pass, because the first of several
  // equal checks can't be known as repeated when it is met.
  std::map<std::string, int> times;
  for (const Json& e : events) {
    const std::string kind = e["event"];
    if (kind == "check") ++times[check_kind(e)];
    // decided_by is an index into the events, so the check itself is fetched here and later
    // readers need no lookup. If several return codes are set, the last one counts.
    if (kind == "return_code")
      decided = e["decided_by"].is_null() ? Json(nullptr) : events[e["decided_by"].get<std::size_t>()];
    if (kind == "refused") refusal = e;
    if (kind != "enter") continue;
    const std::string p = e["procedure"];
    if (p == trace::procedure_name(trace::Procedure::calculate_split_rate)) path = "split-rate path";
    if (p == trace::procedure_name(trace::Procedure::calculate_code_table)) path = "code-table path";
    if (p == trace::procedure_name(trace::Procedure::take_low_count_route) ||
        p == trace::procedure_name(trace::Procedure::take_entry_route))
      route = p;
    // The last letter of the name in upper case: "entry_variant_c" gives "C". When several entries
    // go through variants, the last one entered is kept.
    if (p.starts_with("entry_variant_")) variant = std::string(1, static_cast<char>(std::toupper(p.back())));
  }
  Json checks = Json::array();
  for (const Json& e : events)
    if (e["event"] == "check" && times[check_kind(e)] == 1)
      checks.push_back({{"condition", e["condition"]}, {"holds", e["holds"]}});
  Json road = {{"path", path}};
  // Route and variant are left out rather than written empty; sheet_text() tests for the keys.
  if (!route.empty()) road["route"] = route;
  if (!variant.empty()) road["variant"] = variant;
  road["checks"] = checks;
  // A refusal outranks the check behind a return code, since it is what ended the calculation.
  road["decided_by"] = refusal.is_null() ? decided : refusal;
  return road;
}

// A procedure with the table entry it works on: "compute_line_amount (line
// 2)", "entry_variant_c (entry 1)".
std::string procedure_heading(const Json& e) {
  std::string text = e["procedure"];
  // Entry 0 adds nothing. Otherwise the procedure's own name decides the word: one that contains
  // "line" works on lines, the others on entries.
  if (const int entry = e["entry"]; entry != 0)
    text.append(text.find("line") != std::string::npos ? " (line " : " (entry ").append(std::to_string(entry)).append(")");
  return text;
}

void computed_text(std::ostringstream& out, const Json& e) {
  const std::string kind = e["event"];
  const std::string target = e["target"]["name"];
  // Two spaces of indent, the name and one space make size + 3, which puts the "=" and "->" of the
  // following lines under the first "=".
  const std::string pad(target.size() + 3, ' ');
  const std::string names = formula_text(e, "name");
  const std::string values = formula_text(e, "value");
  out << "  " << target << " = " << names << "\n";
  // Values that would repeat the line above, as when the terms are named by their own numbers, are
  // dropped.
  std::string line = values == names ? "" : values;
  if (kind == "skipped") {
    if (!line.empty()) out << pad << "= " << line << "\n";
    out << pad << "skipped: " << e["reason"].get<std::string>() << "; " << target << " keeps its value\n";
    return;
  }
  // A plain value is its own exact result and is not shown twice. Other formulas end in it: values
  // 3 and 2.50 give "= 3 x 2.50 = 7.50".
  if (e["op"] != "value") line += (line.empty() ? "" : " = ") + e["exact"].get<std::string>();
  if (!line.empty()) out << pad << "= " << line << "\n";
  const int scale = e["target"]["scale"];
  const std::string rounding = e["rounding"] == "exact"
                                   ? "exact"
                                   : "rounded half away from zero to " + std::to_string(scale) + " decimals";
  if (e["store"] == "stored")
    out << pad << "-> " << e["stored"].get<std::string>() << "  (" << rounding << "; " << where_stored(e["target"])
        << ")\n";
  else
    out << pad << "-> " << e["stored"].get<std::string>() << "  does not fit: not stored, refused (" << rounding << "; "
        << where_stored(e["target"]) << ")\n";
}

std::string sheet_text(const Json& events, const Json& road, const Json& result) {
  std::ostringstream out;
  // The procedures under way; after one returns, what follows belongs to
  // its caller again and gets the caller's heading.
  std::vector<const Json*> calls;
  bool returned = false;
  std::vector<std::string> closed;  // by the refusal, innermost first
  for (const Json& e : events) {
    const std::string kind = e["event"];
    if (kind == "leave") {
      // The names are gathered here and printed in one line after the last event, so that the
      // unwinding does not break up the trace.
      if (e["closed_by_refusal"].get<bool>()) closed.push_back(procedure_heading(e));
      if (!calls.empty()) calls.pop_back();
      returned = true;
      continue;
    }
    // Printed when something happens in the caller, not at the return itself: two returns in a row
    // give one heading, for the procedure then on top, and an enter brings its own.
    if (returned && kind != "enter" && !calls.empty())
      out << "\n" << procedure_heading(*calls.back()) << ", continued\n";
    returned = false;
    if (kind == "enter") {
      calls.push_back(&e);
      out << "\n" << procedure_heading(e) << "\n";
    } else if (kind == "check") {
      out << "  check   " << e["condition"].get<std::string>() << ": " << (e["holds"].get<bool>() ? "yes" : "no")
          << "\n";
    } else if (kind == "computed" || kind == "skipped") {
      computed_text(out, e);
    } else if (kind == "moved") {
      const Json& bytes = e["bytes"];
      // The decimal is preferred when the event has one; otherwise the bytes are shown, in quotes
      // if they form a string.
      const std::string shown = e.contains("value") ? e["value"].get<std::string>() : quoted(bytes);
      const Json& source = e["source"];
      out << "  " << e["target"]["name"].get<std::string>() << " <- " << shown << " ("
          << (source["name"].is_null() ? "literal" : source["name"].get<std::string>()) << ")\n";
    } else if (kind == "lookup") {
      out << "  ADDON_AMOUNTS: rate_indicator " << quoted(e["rate_indicator"]) << " selects "
          << (e["row"].is_null() ? "no row" : "row " + std::to_string(e["row"].get<int>())) << ", level key "
          << quoted(e["level_key"]) << " "
          << (e["level"].is_null() ? "no level" : "level " + std::to_string(e["level"].get<int>()));
      if (e["amount"].is_null()) out << ": no cell; addon_amount keeps its value\n";
      else out << ": " << e["amount"].get<std::string>() << "\n";
    } else if (kind == "return_code") {
      out << "  return_code <- \"" << e["code"].get<std::string>() << "\" (" << e["meaning"].get<std::string>() << ")\n";
    } else if (kind == "refused") {
      out << "  REFUSED \"" << e["code"].get<std::string>() << "\": " << e["field"]["name"].get<std::string>() << " "
          << e["detail"].get<std::string>() << "\n"
          << "  (the record goes back as initialised; the calculation's writes are dropped)\n";
    }
  }
  if (!closed.empty()) {
    out << "  the refusal closes";
    for (std::size_t i = 0; i < closed.size(); ++i) out << (i == 0 ? " " : ", ") << closed[i];
    out << "\n";
  }
  out << "\nPath:       " << road["path"].get<std::string>();
  if (road.contains("route")) out << ", " << road["route"].get<std::string>();
  if (road.contains("variant")) out << ", variant " << road["variant"].get<std::string>();
  out << "\n";
  out << "Checks made once, in order:\n";
  for (const Json& c : road["checks"])
    out << "  " << c["condition"].get<std::string>() << ": " << (c["holds"].get<bool>() ? "yes" : "no") << "\n";
  // Null when no check is known to have decided the code; the line is then left out. A check and a
  // refusal are told apart by the "event" they still carry from the trace.
  const Json& decided = road["decided_by"];
  if (decided.is_object() && decided["event"] == "check")
    out << "Decided by: " << decided["condition"].get<std::string>() << ": "
        << (decided["holds"].get<bool>() ? "yes" : "no") << "\n";
  else if (decided.is_object())
    out << "Decided by: refusal \"" << decided["code"].get<std::string>() << "\" on "
        << decided["field"]["name"].get<std::string>() << " (" << decided["detail"].get<std::string>() << ")\n";
  out << "\nResult\n" << result_table(result);
  return out.str();
}

}  // namespace

// Expects a string or an object with "raw" or "hex"; numbers have to be strings already, as
// decimals are in these forms.
std::string display(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.contains("raw")) return "raw " + json_codec::quoted(v["raw"].get<std::string>());
  return "hex " + v["hex"].get<std::string>();
}

std::string shown_code(const Json& code) {
  if (!code.is_string()) return display(code);
  const std::string& s = code.get_ref<const std::string&>();
  // Quotes make an empty code visible and show where one with a space begins and ends; 08 needs
  // none and is printed as it is.
  return s.empty() || s.find_first_of(" \"\\") != std::string::npos ? json_codec::quoted(s) : s;
}

// The caller says whether the field is text, since a decimal is a JSON string too: 12.50 stays
// bare as a number and gets quotes as text.
std::string shown(const Json& value, bool text) {
  return text && value.is_string() ? json_codec::quoted(value.get<std::string>()) : display(value);
}

std::string result_table(const Json& result) {
  std::ostringstream out;
  // The alignment stays in force until it is changed, but a width applies to the next item alone
  // and has to be set again for every column.
  out << std::left << std::setw(18) << "return_code" << display(result["return_code"]) << "  "
      << result["return_code_meaning"].get<std::string>() << "\n";
  for (const char* name : {"version_id", "line_count_1_3", "line_count_total", "excess_amount", "total_amount", "flat_amount"})
    out << std::setw(18) << name << display(result[name]) << "\n";
  out << "\n" << std::right << std::setw(5) << "entry" << std::setw(14) << "entry_amount" << std::setw(8) << "line"
      << std::setw(12) << "line_count" << std::setw(14) << "line_amount" << "\n";
  // The number of entry amounts sets the number of rows, and the same index reads the line counts
  // and line amounts, so those lists must be at least as long. Rows are numbered from 1, as the
  // entries in the trace are.
  for (std::size_t i = 0; i < result["entry_amounts"].size(); ++i)
    out << std::setw(5) << i + 1 << std::setw(14) << display(result["entry_amounts"][i]) << std::setw(8) << i + 1
        << std::setw(12) << display(result["line_counts"][i]) << std::setw(14) << display(result["line_amounts"][i]) << "\n";
  return out.str();
}

Json explain(Request& request) {
  SheetObserver observer;
  trace::explain(&request.calc, &request.version, &request.adjustment, observer);
  // The calculation has to run first, because the result is read from the records it fills.
  Json sheet = {{"format_version", kFormatVersion}};
  // The road's keys go to the top level of the sheet, beside "trace" and "result". The events must
  // be read here, before the next line moves them away.
  sheet.update(road_of(observer.events));
  sheet["trace"] = std::move(observer.events);
  sheet["result"] = json_codec::result_to_json(request.calc, request.version);
  return sheet;
}

// The sheet itself serves as the road, because explain() merged the road's keys into it. Nothing
// is calculated again, so a sheet read back from storage can be rendered as well.
std::string render_text(const Json& sheet) { return sheet_text(sheet["trace"], sheet, sheet["result"]); }

}  // namespace vornax21::sheet
