/*
 * Turns JSON requests into the fixed-width records and turns records back into JSON. Incoming
 * values pass through a detail::RequestReader, which encodes each one into the request as it
 * arrives; its finish() must follow, because it yields the refusal held back during reading or
 * completes the records. parse_request reports trouble as a ParseOutcome, while request_from_json
 * and encode_field throw CodecError. settle_adjustment_factor belongs after either reader, since
 * it needs their factor_given result. On the way out, field_value picks one of several JSON shapes
 * for a field's bytes, and the result and record writers both build on it.
 */
#include "codec/json_codec.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <span>

#include "codec/field_encoding.hpp"
#include "codec/request_reader.hpp"

namespace vornax21::json_codec {

namespace {

namespace calc_layout = vornax21::layout::calc_record;
using vornax21::layout::adjustment_block::adjustment_factor;
using detail::all_digits;
using detail::is_request_field;
using detail::strip_leading_zeros;

// record_to_json writes these two names and the request reader matches them from its own
// constants, so both spellings must stay equal for a written record to be read back.
constexpr std::string_view kRecordHex = "record_hex";
constexpr std::string_view kAdjustmentHex = "adjustment_hex";

std::string hex_of(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // The cast comes first because a plain char may be negative, and shifting it would give a
    // negative index. Byte 0xE9 gives "e9".
    out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(digits[static_cast<unsigned char>(c) & 0x0F]);
  }
  return out;
}

// Bytes from 0x80 up fail in either signedness of char: as negative values they are below 0x20, as
// positive ones above 0x7E. An empty view counts as printable, so it becomes an empty string and
// not a hex object.
bool printable(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// True when every byte of the unused fields of a record (or entry) at `base` is a space.
bool unused_blank(std::span<const Field> fields, const char* base) {
  return std::all_of(fields.begin(), fields.end(), [&](const Field& f) {
    return is_request_field(f) || std::string_view(base + f.offset, f.width).find_first_not_of(' ') == std::string_view::npos;
  });
}

// The refusal of a text at the byte `position` (the number of bytes the
// parser read, the offending one included), with its line and column:
// "<detail> at line 3, column 5".
ParseOutcome refused_at(std::string_view text, std::size_t position, std::string detail) {
  ParseOutcome out;
  out.kind = kind::bad_json;
  out.detail = std::move(detail);
  const std::string_view before = text.substr(0, std::min(position - 1, text.size()));
  out.line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const std::size_t newline = before.rfind('\n');
  out.column = newline == std::string_view::npos ? before.size() + 1 : before.size() - newline;
  out.error = "request: " + out.detail + " at line " + std::to_string(out.line) + ", column " + std::to_string(out.column);
  return out;
}

// The refusal of a text that is not JSON, in this system's words, where it
// stops being JSON.
ParseOutcome not_json(std::string_view text, std::size_t position) {
  // A text of nothing but JSON whitespace gets no place: line and column stay 0, which later tells
  // refusal_message and refusal_object to leave the location out.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    ParseOutcome out;
    out.kind = kind::bad_json;
    out.detail = "no JSON value: the text is empty";
    out.error = "request: " + out.detail;
    return out;
  }
  // A position outside the text means that the parser ran into its end, so the place given is one
  // past the last byte.
  if (position == 0 || position > text.size())
    return refused_at(text, text.size() + 1, "not valid JSON: the text ends before the value is complete");
  const auto c = static_cast<unsigned char>(text[position - 1]);
  static constexpr char hex[] = "0123456789abcdef";
  std::string detail = "not valid JSON: unexpected ";
  // The lower bound leaves out the space as well, since ' ' between quotes is hard to see; it is
  // reported as byte 0x20, a newline as byte 0x0a.
  if (c > 0x20 && c < 0x7F) detail += std::string("'") + static_cast<char>(c) + "'";
  else detail += std::string("byte 0x") + hex[c >> 4] + hex[c & 0x0F];
  return refused_at(text, position, std::move(detail));
}

// A \u escape of half a UTF-16 pair without its other half: refused where
// the escape begins (the parser stops a few bytes later).
ParseOutcome lone_surrogate(std::string_view text, std::size_t position) {
  const auto surrogate = [&](std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
    unsigned value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      // Lower-cased letters sort after the digits, so one comparison tells them apart: 'd' gives
      // 13, and "d800" adds up to 0xD800.
      value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return value >= 0xD800 && value <= 0xDFFF;
  };
  // Searches backwards from where the parser stopped, so the nearest surrogate escape is blamed.
  // The test runs before the decrement: the first index tried is the starting value minus one, the
  // last is 0, and the unsigned index does not wrap inside the body.
  for (std::size_t at = std::min(position, text.size()); at-- > 0;)
    if (surrogate(at))
      return refused_at(text, at + 1,
                        "not valid JSON: \"" + std::string(text.substr(at, 6)) +
                            "\" is half of a UTF-16 pair without its other half (a lone surrogate)");
  // Without such an escape the refusal falls back to the byte at which the parser stopped.
  return not_json(text, position);
}

std::string too_deep_detail() {
  return "nested deeper than " + std::to_string(max_depth) + " levels (a request nests 4 at most)";
}

ParseOutcome refused(std::string_view kind, std::string field, std::string detail) {
  ParseOutcome out;
  // The message is put together before field and detail are moved into the outcome; after the
  // moves they could no longer be relied on.
  out.error = (field.empty() ? std::string("request") : field) + ": " + detail;
  out.kind = kind;
  out.field = std::move(field);
  out.detail = std::move(detail);
  return out;
}

// The request as a whole is named "request" in messages, and no field.
ParseOutcome refused(detail::Refusal r) {
  // "request" becomes an empty field here, and the overload above puts the word back into the
  // message. Error objects thus show null for the field while the text still starts with "request:
  // ".
  return refused(r.kind, r.field == "request" ? std::string() : std::move(r.field), std::move(r.detail));
}

}  // namespace

// Mirrors for a single parsed value what the request reader does with its events: an object is
// gathered into a RawObject first, anything else is encoded directly.
void encode_field(const Field& f, const Json& v, char* dest, const std::string& path) {
  const detail::Place at{path};
  if (!v.is_object()) return detail::encode_value(f, detail::value_of(v), dest, at);
  detail::RawObject object;
  // Counts the members of every name, including those that the loop skips, so that encode_raw can
  // tell that there were others.
  object.members = v.size();
  for (const auto& [name, member] : v.items()) {
    if (name != "raw" && name != "hex") continue;
    (name == "raw" ? object.raw : object.hex) =
        detail::RawObject::Member{member.type(), member.is_string() ? member.get<std::string>() : std::string()};
  }
  detail::encode_raw(f, object, dest, at);
}

// The reader resets `request` to the default records before anything is read, so earlier contents
// are lost even when this throws.
bool request_from_json(const Json& document, Request& request) {
  detail::RequestReader reader(request);
  detail::read_document(document, reader);
  // Checked before finish(): reading stopped part way, and finish() looks at the refusals of
  // values and names, not at this failure.
  if (reader.failure().failure == detail::RequestReader::Failure::too_deep)
    throw CodecError("request", too_deep_detail(), kind::bad_json);
  if (std::optional<detail::Refusal> r = reader.finish()) throw CodecError(r->field, r->detail, r->kind);
  return reader.factor_given();
}

// The reader is built inside the try block, so a failed allocation there also ends as an outcome
// and not as an exception leaving a noexcept function.
ParseOutcome parse_request(std::string_view text, Request& request) noexcept {
  try {
    detail::RequestReader reader(request);
    if (!reader.read(text)) {
      // A repeated name stops the parser too. It has its own refusal with the path already worked
      // out, so it is looked at before the failure kinds.
      if (reader.duplicate()) return refused(*reader.duplicate());
      switch (reader.failure().failure) {
        case detail::RequestReader::Failure::not_json: return not_json(text, reader.failure().byte);
        case detail::RequestReader::Failure::lone_surrogate: return lone_surrogate(text, reader.failure().byte);
        case detail::RequestReader::Failure::too_deep: return refused_at(text, reader.failure().byte, too_deep_detail());
        case detail::RequestReader::Failure::number_too_large:
          return refused(kind::bad_json, {}, "not valid JSON: a number too large to read");
        case detail::RequestReader::Failure::none:
        case detail::RequestReader::Failure::unreadable: break;
      }
      return refused(kind::bad_json, {}, "could not be read");
    }
    // Refusals of single fields surface only now, when the text has proved to be complete JSON; a
    // syntax error further on therefore wins over a bad value before it.
    if (std::optional<detail::Refusal> r = reader.finish()) return refused(std::move(*r));
    ParseOutcome out;
    out.ok = true;
    out.factor_given = reader.factor_given();
    return out;
  } catch (const std::bad_alloc&) {
    return refused(kind::too_large, {}, "too large to read into memory");
  } catch (...) {
    return refused(kind::bad_json, {}, "could not be read");
  }
}

void settle_adjustment_factor(Request& request, bool given, const std::optional<std::string>& fallback,
                              std::string_view fallback_name) {
  const std::string name(adjustment_factor.name);
  char* field = reinterpret_cast<char*>(&request.adjustment) + adjustment_factor.offset;
  // With no fallback there is nothing to compare or copy: the request either named its factor or
  // is refused.
  if (!fallback) {
    if (!given)
      throw CodecError(name,
                       "missing: the request must give its adjustment_factor (or " + std::string(fallback_name) +
                           " supplies one)",
                       kind::missing_field);
    return;
  }
  // The fallback is encoded into a local buffer under its own name. A bad one is thus reported as
  // the fallback's error, and the request's block stays as it was.
  char supplied[sizeof request.adjustment.adjustment_factor];
  encode_field(adjustment_factor, Json(*fallback), supplied, std::string(fallback_name));
  if (!given) {
    std::memcpy(field, supplied, sizeof supplied);
    return;
  }
  // Encoded bytes are compared, not the texts as given, so two spellings that encode to the same
  // digits agree.
  if (std::memcmp(field, supplied, sizeof supplied) != 0) {
    // A factor given as raw or hex may come back as an object, which is shown as its JSON text; a
    // decimal string is shown without quotes.
    const Json own = field_value({field, sizeof supplied}, adjustment_factor);
    throw CodecError(name,
                     "the request gives " + (own.is_string() ? own.get<std::string>() : own.dump()) +
                         " and " + std::string(fallback_name) + " gives " + digits_to_decimal({supplied, sizeof supplied}, adjustment_factor.scale) +
                         "; give one of them",
                     kind::bad_value);
  }
}

std::string refusal_message(const std::string& name, std::uint64_t line, const ParseOutcome& outcome) {
  if (outcome.kind == kind::bad_json && outcome.line != 0) {
    // Lines of JSON Lines hold no newline: the column is the line's own.
    const std::uint64_t at = line == 0 ? outcome.line : line;
    // Uses detail and not error, because error already ends with the place and would give it
    // twice.
    return name + ": line " + std::to_string(at) + ", column " + std::to_string(outcome.column) + ": " + outcome.detail;
  }
  return (line == 0 ? name : name + ": line " + std::to_string(line)) + ": " + outcome.error;
}

Json refusal_object(const ParseOutcome& outcome, bool whole_text) {
  const bool located = outcome.kind == kind::bad_json && outcome.line != 0;
  if (!located) return error_object(outcome.kind, outcome.field, outcome.detail);
  const std::string at = whole_text ? " at line " + std::to_string(outcome.line) + ", column " : " at column ";
  Json error = error_object(outcome.kind, outcome.field, outcome.detail + at + std::to_string(outcome.column));
  if (whole_text) {
    error["line"] = outcome.line;
    error["column"] = outcome.column;
  }
  return error;
}

VORNAX21_AdjustmentBlock adjustment_from_factor(const std::string& factor, std::string_view name) {
  VORNAX21_AdjustmentBlock block;
  // Fills the whole block first, since encoding writes just the factor's bytes and the rest would
  // otherwise be indeterminate. Spaces are also what unused_blank accepts in unused fields.
  std::memset(&block, ' ', sizeof block);
  encode_field(adjustment_factor, Json(factor), reinterpret_cast<char*>(&block) + adjustment_factor.offset,
               std::string(name));
  return block;
}

std::string too_large_detail() {
  return "longer than " + std::to_string(kMaxRequestBytes) + " bytes; a request is one JSON object";
}

// Json keeps the order of insertion, so the members are written out as error, field, detail.
Json error_object(std::string_view kind, const std::string& field, const std::string& detail) {
  Json out;
  out["error"] = std::string(kind);
  out["field"] = field.empty() ? Json(nullptr) : Json(field);
  out["detail"] = detail;
  return out;
}

// Needs 0 <= scale <= digits.size(); a larger scale would wrap the subtraction. At scale 2,
// "0000050" splits into "00000" and "50"; the whole part strips to nothing and becomes "0", giving
// "0.50". Trailing zeros of the fraction are kept.
std::string digits_to_decimal(std::string_view digits, int scale) {
  const std::size_t int_width = digits.size() - static_cast<std::size_t>(scale);
  std::string whole(strip_leading_zeros(digits.substr(0, int_width)));
  if (whole.empty()) whole = "0";
  if (scale == 0) return whole;
  return whole + "." + std::string(digits.substr(int_width));
}

Json bytes_value(std::string_view bytes) {
  return printable(bytes) ? Json(std::string(bytes)) : Json{{"hex", hex_of(bytes)}};
}

// The order of the tests decides the shape. A numeric field of digits gives a decimal string;
// unprintable bytes give hex for either sort of field; a numeric field of, say, three spaces gives
// {"raw": "   "}. What is left is text, which loses its trailing spaces: "AB  " gives "AB", and
// all spaces give "".
Json field_value(std::string_view bytes, const Field& f) {
  if (f.numeric() && all_digits(bytes)) return digits_to_decimal(bytes, f.scale);
  if (!printable(bytes)) return Json{{"hex", hex_of(bytes)}};
  if (f.numeric()) return Json{{"raw", std::string(bytes)}};
  const std::size_t end = bytes.find_last_not_of(' ');
  return std::string(bytes.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

std::string return_code_text(std::string_view code) {
  // The library function gets a bare pointer without a length, so the size is checked here; a code
  // of another length has no meaning text.
  const char* meaning = code.size() == 2 ? VORNAX21_return_code_text(code.data()) : nullptr;
  return meaning != nullptr ? meaning : "";
}

Json result_to_json(const VORNAX21_CalcRecord& calc, const VORNAX21_VersionBlock& version) {
  // RecordView is built here from non-const references, hence the casts. Just text() is called on
  // the views, to read the fields.
  RecordView rec(const_cast<VORNAX21_CalcRecord&>(calc));
  RecordView ver(const_cast<VORNAX21_VersionBlock&>(version));
  namespace c = calc_layout;
  Json out;
  out["return_code"] = field_value(rec.text(c::return_code), c::return_code);
  out["return_code_meaning"] = return_code_text({calc.return_code, sizeof calc.return_code});
  out["version_id"] = field_value(ver.text(layout::version_block::version_id), layout::version_block::version_id);
  for (const Field* f : {&c::line_count_1_3, &c::line_count_total, &c::excess_amount, &c::total_amount, &c::flat_amount})
    out[std::string(f->name)] = field_value(rec.text(*f), *f);
  // Turns one field of a table into a list with a place for each entry, blank ones included. The
  // lists made from one table therefore line up: line_amounts[i] and line_counts[i] belong to the
  // same entry.
  const auto column = [&](const Table& t, const Field& f) {
    Json list = Json::array();
    for (int entry = 1; entry <= t.count; ++entry) list.push_back(field_value(rec.text(f, entry), f));
    return list;
  };
  out["entry_amounts"] = column(c::code_table, layout::code_entry::entry_amount);
  out["line_amounts"] = column(c::line_table, layout::line_entry::line_amount);
  out["line_counts"] = column(c::line_table, layout::line_entry::line_count);
  return out;
}

Json record_to_json(const VORNAX21_CalcRecord& calc, const VORNAX21_AdjustmentBlock* adjustment) {
  const char* bytes = reinterpret_cast<const char*>(&calc);
  // The default request is the yardstick for entries that may be left out, because the reader
  // starts from the same records and so restores them.
  const char* blank = reinterpret_cast<const char*>(&detail::default_request().calc);

  // Bytes outside the fields can only travel as the whole record.
  bool outside_blank = unused_blank(layout::calc_record_fields, bytes);
  for (const Table& t : layout::tables)
    for (int entry = 1; entry <= t.count; ++entry)
      outside_blank = outside_blank && unused_blank(layout::fields_of(t.entry), bytes + t.entry_offset(entry));

  Json out;
  // The named fields are still written next to the hex. On reading back they take precedence over
  // it, and the hex supplies the bytes that no name covers.
  if (!outside_blank) out[std::string(kRecordHex)] = hex_of({bytes, sizeof calc});
  // Writes the request fields whose offset lies in [from, to), which lets the tables be placed
  // between two groups of fields.
  const auto put_fields = [&](std::size_t from, std::size_t to) {
    for (const Field& f : layout::calc_record_fields)
      if (is_request_field(f) && f.offset >= from && f.offset < to)
        out[std::string(f.name)] = field_value({bytes + f.offset, f.width}, f);
  };
  put_fields(0, calc_layout::code_table.offset);
  for (const Table& t : layout::tables) {
    // Entries after the last one that differs from a missing entry are left out.
    int last = 0;
    // Keeps the last differing entry and does not stop at the first default one, since position in
    // the list is the entry's number. If entries 1 and 3 differ, entry 2 is written too.
    for (int entry = 1; entry <= t.count; ++entry)
      if (std::memcmp(bytes + t.entry_offset(entry), blank + t.entry_offset(entry), t.entry_width) != 0) last = entry;
    Json list = Json::array();
    for (int entry = 1; entry <= last; ++entry) {
      Json e;
      for (const Field& f : layout::fields_of(t.entry))
        if (is_request_field(f)) e[std::string(f.name)] = field_value({bytes + t.entry_offset(entry) + f.offset, f.width}, f);
      list.push_back(std::move(e));
    }
    out[std::string(t.name)] = std::move(list);
  }
  put_fields(calc_layout::code_table.offset, sizeof calc);  // no field lies between the tables
  if (adjustment != nullptr) {
    const char* adj = reinterpret_cast<const char*>(adjustment);
    if (!unused_blank(layout::adjustment_block_fields, adj))
      out[std::string(kAdjustmentHex)] = hex_of({adj, sizeof *adjustment});
    out[std::string(adjustment_factor.name)] = field_value({adj + adjustment_factor.offset, adjustment_factor.width}, adjustment_factor);
  }
  return out;
}

}  // namespace vornax21::json_codec
