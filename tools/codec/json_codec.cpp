#include "json_codec.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

namespace vornax21::json_codec {

namespace {

namespace calc_layout = vornax21::layout::calc_record;
using vornax21::layout::adjustment_block::adjustment_factor;

constexpr std::string_view kRecordHex = "record_hex";
constexpr std::string_view kAdjustmentHex = "adjustment_hex";

[[noreturn]] void fail(const std::string& path, const std::string& reason) { throw CodecError(path, reason); }

std::string table_path(const Table& t, int entry, const Field& f) {
  return std::string(t.name) + "[" + std::to_string(entry) + "]." + std::string(f.name);
}

// The JSON type of a value for messages: "a number", "an object", "null".
std::string type_name(const Json& v) {
  const std::string_view name = v.type_name();
  if (v.is_null()) return std::string(name);
  return (name[0] == 'a' || name[0] == 'o' ? "an " : "a ") + std::string(name);
}

// The characters of a JSON string as bytes, each in U+0000..U+00FF.
std::string latin1_bytes(const std::string& utf8, const std::string& path) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
    } else {
      fail(path, "a character above U+00FF cannot be one byte");
    }
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes exactly `width` bytes of hex into dest.
void decode_hex(const Json& v, std::size_t width, char* dest, const std::string& path) {
  if (!v.is_string()) fail(path, "hex must be a string, not " + type_name(v));
  const std::string& s = v.get_ref<const std::string&>();
  if (s.size() != 2 * width)
    fail(path, "hex must have exactly " + std::to_string(2 * width) + " digits, not " + std::to_string(s.size()));
  for (std::size_t i = 0; i < width; ++i) {
    const int hi = hex_digit(s[2 * i]);
    const int lo = hex_digit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) fail(path, "hex holds a character that is not a hex digit at position " + std::to_string(2 * i + (hi < 0 ? 0 : 1)));
    dest[i] = static_cast<char>(hi * 16 + lo);
  }
}

std::string hex_of(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(digits[static_cast<unsigned char>(c) & 0x0F]);
  }
  return out;
}

// {"raw": ...} or {"hex": ...}: the field's bytes exactly.
void encode_raw(const Field& f, const Json& v, char* dest, const std::string& path) {
  if (v.size() != 1 || !(v.contains("raw") || v.contains("hex")))
    fail(path, "an object value must be {\"raw\": text} or {\"hex\": digits}");
  if (v.contains("hex")) return decode_hex(v["hex"], f.width, dest, path);
  const Json& raw = v["raw"];
  if (!raw.is_string()) fail(path, "raw must be a string, not " + type_name(raw));
  const std::string bytes = latin1_bytes(raw.get_ref<const std::string&>(), path);
  if (bytes.size() != f.width)
    fail(path, "raw must be exactly " + std::to_string(f.width) + " characters, not " + std::to_string(bytes.size()));
  std::memcpy(dest, bytes.data(), f.width);
}

void encode_text(const Field& f, const Json& v, char* dest, const std::string& path) {
  if (!v.is_string()) fail(path, "expected a string, not " + type_name(v));
  const std::string bytes = latin1_bytes(v.get_ref<const std::string&>(), path);
  if (bytes.size() > f.width)
    fail(path, "longer than its " + std::to_string(f.width) + " characters (" + std::to_string(bytes.size()) + ")");
  std::memset(dest, ' ', f.width);
  std::memcpy(dest, bytes.data(), bytes.size());
}

// Digits `int_digits` and `frac` into the field: zero-filled on the left,
// decimals padded with zeros on the right. The integer part has no leading
// zeros left.
void store_digits(const Field& f, std::string_view int_digits, std::string_view frac, char* dest) {
  const std::size_t int_width = f.width - f.scale;
  std::memset(dest, '0', f.width);
  std::copy(int_digits.begin(), int_digits.end(), dest + int_width - int_digits.size());
  std::copy(frac.begin(), frac.end(), dest + int_width);
}

std::string_view strip_leading_zeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

bool printable(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void encode_count(const Field& f, const Json& v, char* dest, const std::string& path) {
  std::string text;
  if (v.is_number_unsigned()) text = std::to_string(v.get<std::uint64_t>());
  else if (v.is_number_integer()) fail(path, "a sign: counts are never negative");
  else if (v.is_number_float()) fail(path, "a count must be a whole number, given as an integer or a digit string");
  else if (v.is_string()) text = v.get<std::string>();
  else fail(path, "expected an integer or a digit string, not " + type_name(v));
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) fail(path, "a sign: counts are never negative");
  if (!all_digits(text)) fail(path, "\"" + text + "\" is not a digit string");
  const std::string_view digits = strip_leading_zeros(text);
  if (digits.size() > f.width) fail(path, "more than " + std::to_string(f.width) + " digits");
  store_digits(f, digits, {}, dest);
}

void encode_decimal(const Field& f, const Json& v, char* dest, const std::string& path) {
  if (v.is_number()) fail(path, "give decimals as strings (\"1.25\"), never as JSON numbers");
  if (!v.is_string()) fail(path, "expected a decimal string, not " + type_name(v));
  const std::string& text = v.get_ref<const std::string&>();
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) fail(path, "a sign: amounts are never negative");
  const std::size_t point = text.find('.');
  const std::string_view whole = std::string_view(text).substr(0, point);
  const std::string_view frac =
      point == std::string::npos ? std::string_view{} : std::string_view(text).substr(point + 1);
  if (!all_digits(whole) || (point != std::string::npos && !all_digits(frac)))
    fail(path, "\"" + text + "\" is not a decimal (digits, optionally a point and more digits)");
  if (frac.size() > f.scale) fail(path, "more than " + std::to_string(f.scale) + " decimals");
  const std::string_view digits = strip_leading_zeros(whole);
  if (digits.size() > std::size_t{f.width} - f.scale)
    fail(path, "more than " + std::to_string(f.width - f.scale) + " integer digits");
  store_digits(f, digits, frac, dest);
}

// The bytes a request starts from: spaces, with zeros in every numeric field.
void fill_defaults(std::span<const Field> fields, char* base) {
  for (const Field& f : fields)
    std::memset(base + f.offset, f.numeric() ? '0' : ' ', f.width);
}

bool is_request_field(const Field& f) { return f.encoding != Encoding::NONE; }

// True when every byte of the unused fields of a record (or entry) at `base` is a space.
bool unused_blank(std::span<const Field> fields, const char* base) {
  return std::all_of(fields.begin(), fields.end(), [&](const Field& f) {
    return is_request_field(f) || std::string_view(base + f.offset, f.width).find_first_not_of(' ') == std::string_view::npos;
  });
}

void encode_table(const Table& t, const Json& v, char* record) {
  const std::string name(t.name);
  if (!v.is_array()) fail(name, "expected a list of entries, not " + type_name(v));
  if (v.size() > t.count)
    fail(name, "more than " + std::to_string(t.count) + " entries (" + std::to_string(v.size()) + ")");
  for (std::size_t i = 0; i < v.size(); ++i) {
    const int entry = static_cast<int>(i) + 1;
    const Json& e = v[i];
    const std::string entry_path = name + "[" + std::to_string(entry) + "]";
    if (!e.is_object()) fail(entry_path, "expected an object, not " + type_name(e));
    for (const auto& [key, value] : e.items()) {
      const Field* f = layout::find_field(t.entry, key);
      if (f == nullptr || !is_request_field(*f)) throw CodecError(entry_path + "." + key, "unknown field", kind::unknown_field);
      encode_field(*f, value, record + t.entry_offset(entry) + f->offset, table_path(t, entry, *f));
    }
  }
}

}  // namespace

void encode_field(const Field& f, const Json& v, char* dest, const std::string& path) {
  if (v.is_object()) return encode_raw(f, v, dest, path);
  if (!f.numeric()) return encode_text(f, v, dest, path);
  if (f.scale == 0) return encode_count(f, v, dest, path);
  encode_decimal(f, v, dest, path);
}

bool request_from_json(const Json& document, Request& request) {
  if (!document.is_object())
    throw CodecError("request", "expected a JSON object, not " + type_name(document), kind::bad_json);
  char* calc = reinterpret_cast<char*>(&request.calc);
  char* adjustment = reinterpret_cast<char*>(&request.adjustment);
  std::memset(&request.calc, ' ', sizeof request.calc);
  std::memset(&request.version, ' ', sizeof request.version);
  std::memset(&request.adjustment, ' ', sizeof request.adjustment);
  fill_defaults(layout::calc_record_fields, calc);
  for (const Table& t : layout::tables)
    for (int entry = 1; entry <= t.count; ++entry) fill_defaults(layout::fields_of(t.entry), calc + t.entry_offset(entry));
  fill_defaults(layout::adjustment_block_fields, adjustment);

  // The whole records first; named fields then overwrite their bytes.
  if (document.contains(kRecordHex)) decode_hex(document[kRecordHex], sizeof request.calc, calc, std::string(kRecordHex));
  bool factor_given = false;
  if (document.contains(kAdjustmentHex)) {
    decode_hex(document[kAdjustmentHex], sizeof request.adjustment, adjustment, std::string(kAdjustmentHex));
    factor_given = true;
  }

  for (const auto& [key, value] : document.items()) {
    if (key == kRecordHex || key == kAdjustmentHex) continue;
    if (key == adjustment_factor.name) {
      encode_field(adjustment_factor, value, adjustment + adjustment_factor.offset, key);
      factor_given = true;
      continue;
    }
    const Table* table = nullptr;
    for (const Table& t : layout::tables)
      if (t.name == key) table = &t;
    if (table != nullptr) {
      encode_table(*table, value, calc);
      continue;
    }
    const Field* f = layout::find_field(Record::calc_record, key);
    if (f == nullptr || !is_request_field(*f)) throw CodecError(key, "unknown field", kind::unknown_field);
    encode_field(*f, value, calc + f->offset, key);
  }
  return factor_given;
}

namespace {

// Refuses a name given twice in one object while the text is parsed: the
// JSON library would keep the last value and drop the others in silence.
// Follows the parser's events with a stack of the objects and arrays open.
class DuplicateNames {
 public:
  bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open_.push_back({true, {}, 0}); break;
      case Json::parse_event_t::array_start: open_.push_back({false, {}, 0}); break;
      case Json::parse_event_t::key: {
        Open& object = open_.back();
        const std::string& name = parsed.get_ref<const std::string&>();
        if (std::find(object.names.begin(), object.names.end(), name) != object.names.end()) refuse(name);
        object.names.push_back(name);
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        open_.pop_back();
        [[fallthrough]];
      case Json::parse_event_t::value:
        if (!open_.empty() && !open_.back().object) ++open_.back().elements;
        break;
    }
    return true;
  }

 private:
  struct Open {
    bool object;
    std::vector<std::string> names;  // the names so far, the last one the current
    std::size_t elements;            // arrays: the elements so far
  };

  // The name's path: "flat_amount", "code_table[2].entry_code". A name inside
  // a field's value ({"raw": ..., "raw": ...}) blames the field.
  [[noreturn]] void refuse(const std::string& name) const {
    std::string path;
    const auto add_name = [&path](const std::string& part) {
      if (!path.empty()) path.push_back('.');
      path.append(part);
    };
    for (std::size_t i = 0; i + 1 < open_.size(); ++i) {
      if (open_[i].object) add_name(open_[i].names.back());
      else path.append("[").append(std::to_string(open_[i].elements + 1)).append("]");
    }
    const bool field_level = open_.size() == 1 || !open_[open_.size() - 2].object;
    if (!field_level) throw CodecError(path, "\"" + name + "\" given more than once", kind::duplicate_field);
    add_name(name);
    throw CodecError(path, "given more than once", kind::duplicate_field);
  }

  std::vector<Open> open_;
};

// The refusal of a text that is not JSON, in this system's words, with the
// line and column of the byte where it stops being JSON (`position` is the
// number of bytes the parser read, the offending one included).
ParseOutcome not_json(std::string_view text, std::size_t position) {
  ParseOutcome out;
  out.kind = kind::bad_json;
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    out.detail = "no JSON value: the text is empty";
    out.error = "request: " + out.detail;
    return out;
  }
  if (position == 0 || position > text.size()) {
    out.detail = "not valid JSON: the text ends before the value is complete";
    position = text.size() + 1;
  } else {
    const auto c = static_cast<unsigned char>(text[position - 1]);
    static constexpr char hex[] = "0123456789abcdef";
    out.detail = "not valid JSON: unexpected ";
    if (c > 0x20 && c < 0x7F) out.detail += std::string("'") + static_cast<char>(c) + "'";
    else out.detail += std::string("byte 0x") + hex[c >> 4] + hex[c & 0x0F];
  }
  const std::string_view before = text.substr(0, std::min(position - 1, text.size()));
  out.line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const std::size_t newline = before.rfind('\n');
  out.column = newline == std::string_view::npos ? before.size() + 1 : before.size() - newline;
  out.error = "request: " + out.detail + " at line " + std::to_string(out.line) + ", column " + std::to_string(out.column);
  return out;
}

}  // namespace

ParseOutcome parse_request(std::string_view text, Request& request) noexcept {
  const auto refused = [](std::string_view kind, std::string field, std::string detail) {
    ParseOutcome out;
    out.error = (field.empty() ? std::string("request") : field) + ": " + detail;
    out.kind = kind;
    out.field = std::move(field);
    out.detail = std::move(detail);
    return out;
  };
  try {
    const Json document = Json::parse(text.begin(), text.end(), DuplicateNames{});
    ParseOutcome out;
    out.factor_given = request_from_json(document, request);
    out.ok = true;
    return out;
  } catch (const CodecError& e) {
    return refused(e.kind(), e.field() == "request" ? std::string() : e.field(), e.detail());
  } catch (const Json::parse_error& e) {
    return not_json(text, e.byte);
  } catch (const Json::out_of_range&) {
    return refused(kind::bad_json, {}, "not valid JSON: a number too large to read");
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
  if (!fallback) {
    if (!given)
      throw CodecError(name,
                       "missing: the request must give its adjustment_factor (or " + std::string(fallback_name) +
                           " supplies one)",
                       kind::missing_field);
    return;
  }
  char supplied[sizeof request.adjustment.adjustment_factor];
  encode_field(adjustment_factor, Json(*fallback), supplied, std::string(fallback_name));
  if (!given) {
    std::memcpy(field, supplied, sizeof supplied);
    return;
  }
  if (std::memcmp(field, supplied, sizeof supplied) != 0) {
    const Json own = field_value({field, sizeof supplied}, adjustment_factor);
    throw CodecError(name,
                     "the request gives " + (own.is_string() ? own.get<std::string>() : own.dump()) +
                         " and " + std::string(fallback_name) + " gives " + digits_to_decimal({supplied, sizeof supplied}, adjustment_factor.scale) +
                         "; give one of them",
                     kind::bad_value);
  }
}

Json error_object(std::string_view kind, const std::string& field, const std::string& detail) {
  Json out;
  out["error"] = std::string(kind);
  out["field"] = field.empty() ? Json(nullptr) : Json(field);
  out["detail"] = detail;
  return out;
}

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

Json field_value(std::string_view bytes, const Field& f) {
  if (f.numeric() && all_digits(bytes)) return digits_to_decimal(bytes, f.scale);
  if (!printable(bytes)) return Json{{"hex", hex_of(bytes)}};
  if (f.numeric()) return Json{{"raw", std::string(bytes)}};
  const std::size_t end = bytes.find_last_not_of(' ');
  return std::string(bytes.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

std::string return_code_text(std::string_view code) {
  const char* meaning = code.size() == 2 ? VORNAX21_return_code_text(code.data()) : nullptr;
  return meaning != nullptr ? meaning : "";
}

Json result_to_json(const VORNAX21_CalcRecord& calc, const VORNAX21_VersionBlock& version) {
  RecordView rec(const_cast<VORNAX21_CalcRecord&>(calc));
  RecordView ver(const_cast<VORNAX21_VersionBlock&>(version));
  namespace c = calc_layout;
  Json out;
  out["return_code"] = field_value(rec.text(c::return_code), c::return_code);
  out["return_code_meaning"] = return_code_text({calc.return_code, sizeof calc.return_code});
  out["version_id"] = field_value(ver.text(layout::version_block::version_id), layout::version_block::version_id);
  for (const Field* f : {&c::line_count_1_3, &c::line_count_total, &c::excess_amount, &c::total_amount, &c::flat_amount})
    out[std::string(f->name)] = field_value(rec.text(*f), *f);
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
  static const Request defaults = [] {
    Request r;
    request_from_json(Json::object(), r);
    return r;
  }();
  const char* blank = reinterpret_cast<const char*>(&defaults.calc);

  // Bytes outside the fields can only travel as the whole record.
  bool outside_blank = unused_blank(layout::calc_record_fields, bytes);
  for (const Table& t : layout::tables)
    for (int entry = 1; entry <= t.count; ++entry)
      outside_blank = outside_blank && unused_blank(layout::fields_of(t.entry), bytes + t.entry_offset(entry));

  Json out;
  if (!outside_blank) out[std::string(kRecordHex)] = hex_of({bytes, sizeof calc});
  const auto put_fields = [&](std::size_t from, std::size_t to) {
    for (const Field& f : layout::calc_record_fields)
      if (is_request_field(f) && f.offset >= from && f.offset < to)
        out[std::string(f.name)] = field_value({bytes + f.offset, f.width}, f);
  };
  put_fields(0, calc_layout::code_table.offset);
  for (const Table& t : layout::tables) {
    // Entries after the last one that differs from a missing entry are left out.
    int last = 0;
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
