/*
 * Turns the library's JSON description of its records into the tables a comparison works from, and
 * attaches tolerances to result fields. from_library() goes through the calc fields once for the
 * request spans and the field list, then goes through that list to derive the results, which point
 * back into it. add_tolerance() works on those results and refuses a bad option with
 * std::invalid_argument.
 */
#include "compare/layout.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace vornax21::compare {

namespace {

Encoding encoding_of(const std::string& key) {
  if (key == "text") return Encoding::TEXT;
  if (key == "unsigned") return Encoding::UNSIGNED;
  if (key == "signed") return Encoding::SIGNED;
  return Encoding::NONE;
}

// Any other word gives NOT_USED: from_library() still puts such bytes into the request spans but
// makes no field of them.
Role role_of(const std::string& key) {
  if (key == "input") return Role::INPUT;
  if (key == "output") return Role::OUTPUT;
  if (key == "inout") return Role::INOUT;
  return Role::NOT_USED;
}

// The most digits a tolerance has, so that every comparison with it stays
// exact in 128 bits; far more than any amount field holds.
constexpr int kToleranceDigits = 18;

// "0.01" as raw 1 at scale 2: digits with at most one point, no sign, at
// most kToleranceDigits digits. Throws std::invalid_argument with the reason.
Tolerance parse_amount(const std::string& text) {
  Tolerance t{0, 0, text};
  bool point = false;
  int digits = 0;
  // A point needs a digit after it but none before: ".5" gives raw 5 at scale 1, while "5." is
  // refused.
  bool form = !text.empty() && text.back() != '.';
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      // Digits past the limit are counted but not added, so raw cannot overflow and the message
      // can still give the full count. Leading zeros count too: "0.01" has three digits.
      if (++digits <= kToleranceDigits) t.raw = t.raw * 10 + (c - '0');
      if (point) ++t.scale;
    } else {
      form = false;
    }
  }
  if (!form || digits == 0) throw std::invalid_argument("the amount must be digits with at most one point (\"0.01\")");
  if (digits > kToleranceDigits)
    throw std::invalid_argument("the amount has " + std::to_string(digits) + " digits; a tolerance has at most " +
                                std::to_string(kToleranceDigits));
  return t;
}

}  // namespace

CompareLayout CompareLayout::from_library() {
  CompareLayout out;
  const nlohmann::json layout = nlohmann::json::parse(VORNAX21_layout());
  for (const auto& r : layout.at("records"))
    if (r.at("record") == "calc") out.record_size_ = r.at("length").get<std::size_t>();
  for (const auto& code : layout.at("return_codes"))
    out.meanings_.emplace(code.at("code").get<std::string>(), code.at("meaning").get<std::string>());

  for (const auto& f : layout.at("fields")) {
    if (f.at("record") != "calc") continue;
    const auto offset = f.at("offset").get<std::size_t>();
    const auto width = f.at("length").get<std::size_t>();
    const Role role = role_of(f.at("role").get<std::string>());
    const bool result = role == Role::OUTPUT || role == Role::INOUT;
    // A span is a begin and an end offset. Fields of 4 bytes at 0 and 6 bytes at 4 become the one
    // span 0 to 10; a result field between two request fields keeps their spans apart.
    if (!result) {
      // Request bytes; spans that adjoin are compared as one.
      if (!out.request_spans_.empty() && out.request_spans_.back().second == offset)
        out.request_spans_.back().second = offset + width;
      else
        out.request_spans_.emplace_back(offset, width + offset);
      if (role == Role::NOT_USED) continue;
    }
    const std::string& name = out.names_.emplace_back(f.at("name").get<std::string>());
    LayoutField field{f.at("path").get<std::string>(),
                      Field{name, static_cast<std::uint16_t>(offset), static_cast<std::uint8_t>(width),
                            f.at("scale").get<std::uint8_t>(), encoding_of(f.at("encoding").get<std::string>()), role,
                            Record::calc_record},
                      result};
    out.fields_.push_back(std::move(field));
  }
  // Runs only once the field list is complete, because each result keeps a pointer to its entry
  // there.
  for (LayoutField& f : out.fields_) {
    if (!f.result) continue;
    f.result_index = static_cast<int>(out.results_.size());
    ResultField r;
    r.path = f.path;
    r.offset = f.field.offset;
    r.width = f.field.width;
    r.scale = f.field.scale;
    r.numeric = f.field.numeric();
    r.amount = r.numeric && r.scale > 0;
    r.layout = &f;
    // The size before the push is the index this result is about to get.
    if (r.path == "return_code") out.return_code_ = out.results_.size();
    out.results_.push_back(std::move(r));
  }
  return out;
}

// An unknown code gives an empty view; otherwise the view refers to text held by this layout and
// must not outlive it.
std::string_view CompareLayout::meaning(std::string_view code) const {
  const auto it = meanings_.find(code);
  return it == meanings_.end() ? std::string_view() : std::string_view(it->second);
}

void CompareLayout::add_tolerance(const std::string& option) {
  const std::size_t eq = option.find('=');
  if (eq == std::string::npos || eq == 0)
    throw std::invalid_argument("--tolerance " + option + ": give FIELD=AMOUNT, for example total_amount=0.01" +
                                (eq == 0 ? "; the field is missing" : ""));
  const std::string name = option.substr(0, eq);
  std::optional<Tolerance> amount;
  try {
    amount = parse_amount(option.substr(eq + 1));
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument("--tolerance " + option + ": " + e.what());
  }
  bool found = false;
  for (ResultField& r : results_) {
    // A path reaches one result, a bare name every result that bears it.
    const bool by_name = r.layout->field.name == name && r.path != name;  // every entry's field of that name
    if (r.path != name && !by_name) continue;
    found = true;
    if (!r.numeric) throw std::invalid_argument("--tolerance " + option + ": " + r.path + " is not a numeric field");
    // A second tolerance is refused even when the amounts are equal, for example once by name and
    // once by path.
    if (r.tolerance)
      throw std::invalid_argument("--tolerance " + option + ": " + r.path + " has a tolerance already (" +
                                  r.tolerance->text + ")");
    r.tolerance = amount;
  }
  if (!found) {
    // Tells a request field from an unknown name, for the message only. Fields not in use are
    // absent from the list, so they count as unknown.
    const bool request_field = std::any_of(fields_.begin(), fields_.end(), [&](const LayoutField& f) {
      return !f.result && (f.path == name || f.field.name == name);
    });
    throw std::invalid_argument("--tolerance " + option + ": " + name +
                                (request_field ? " is a request field; only results are compared with a tolerance"
                                               : " is no field of the CalcRecord"));
  }
}

}  // namespace vornax21::compare
