/*
 * Writes JSON values into fixed-width character fields that have no terminator, and refuses with a
 * CodecError naming the place whatever does not fit. encode_value chooses text, count or decimal
 * from the field's kind and scale, while encode_raw takes the object forms and stores their bytes
 * without interpreting them as a number or padding them. Text, count, decimal and raw values are
 * checked completely before the field is touched; hex is written byte by byte, so a refusal can
 * leave it partly filled. default_request supplies a request whose listed fields already hold
 * zeros or spaces.
 */
#include "codec/field_encoding.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>

namespace vornax21::json_codec::detail {

namespace {

[[noreturn]] void fail(const Place& at, const std::string& reason) { throw CodecError(at.path(), reason); }

// The characters of a JSON string as bytes, each in U+0000..U+00FF: how many
// bytes they make. A character above U+00FF is refused.
std::size_t latin1_size(std::string_view utf8, const Place& at) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i, ++size) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) continue;
    // In UTF-8, U+0080 to U+00FF are the two-byte sequences led by C2 or C3. The second byte is
    // skipped here, and the loop counts the pair as one.
    if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      ++i;
      continue;
    }
    fail(at, "a character above U+00FF cannot be one byte");
  }
  return size;
}

// Writes those bytes (latin1_size has accepted the text).
void latin1_copy(std::string_view utf8, char* dest) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // The else branch joins the two low bits of the lead byte with six of the next: C3 A9 gives C0
    // | 29 = E9. Reading that next byte needs no bounds test because latin1_size has refused a
    // lead byte at the end.
    if (c < 0x80) *dest++ = static_cast<char>(c);
    else *dest++ = static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void encode_text(const Field& f, const Value& v, char* dest, const Place& at) {
  if (v.type != Json::value_t::string) fail(at, "expected a string, not " + type_name(v.type));
  const std::size_t size = latin1_size(v.text, at);
  // The size compared is that of the converted text, not of its UTF-8 form. A shorter text is
  // left-aligned and padded with spaces, and an empty one gives a field of spaces.
  if (size > f.width) fail(at, "longer than its " + std::to_string(f.width) + " characters (" + std::to_string(size) + ")");
  std::memset(dest, ' ', f.width);
  latin1_copy(v.text, dest);
}

// Digits `int_digits` and `frac` into the field: zero-filled on the left,
// decimals padded with zeros on the right. The integer part has no leading
// zeros left.
void store_digits(const Field& f, std::string_view int_digits, std::string_view frac, char* dest) {
  // Callers must have checked that both parts fit, or the copies would run outside the field. With
  // width 7 and scale 2, "12.5" puts "12" at offset 3 and "5" at offset 5, giving 0001250.
  const std::size_t int_width = f.width - f.scale;
  std::memset(dest, '0', f.width);
  std::copy(int_digits.begin(), int_digits.end(), dest + int_width - int_digits.size());
  std::copy(frac.begin(), frac.end(), dest + int_width);
}

void encode_count(const Field& f, const Value& v, char* dest, const Place& at) {
  // Declared outside the switch because `text` may point into it until the digits are stored.
  char written[20] = {};  // the digits of any 64-bit count
  std::string_view text;
  switch (v.type) {
    case Json::value_t::number_unsigned: {
      const auto end = std::to_chars(written, written + sizeof written, v.number).ptr;
      text = std::string_view(written, static_cast<std::size_t>(end - written));
      break;
    }
    // The JSON library parses whole numbers without a minus sign as unsigned, so a parsed number
    // of this type had one. fail does not return, so the case needs no break.
    case Json::value_t::number_integer: fail(at, "a sign: counts are never negative");
    case Json::value_t::number_float:
      // An integer too large for 64 bits comes as a float with its text.
      if (!all_digits(v.text)) fail(at, "a count must be a whole number, given as an integer or a digit string");
      text = v.text;
      break;
    case Json::value_t::string: text = v.text; break;
    default: fail(at, "expected an integer or a digit string, not " + type_name(v.type));
  }
  // Tested apart from the digits so that "-5" is told about its sign and not merely called no
  // digit string.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) fail(at, "a sign: counts are never negative");
  if (!all_digits(text)) fail(at, quoted(text) + " is not a digit string");
  // The width applies to what is left after leading zeros: "000123" fits three digits. Zero leaves
  // nothing, and store_digits then writes just its zero fill.
  const std::string_view digits = strip_leading_zeros(text);
  if (digits.size() > f.width) fail(at, "more than " + std::to_string(f.width) + " digits");
  store_digits(f, digits, {}, dest);
}

bool is_number(Json::value_t type) {
  return type == Json::value_t::number_integer || type == Json::value_t::number_unsigned ||
         type == Json::value_t::number_float;
}

void encode_decimal(const Field& f, const Value& v, char* dest, const Place& at) {
  // Whole JSON numbers are refused too: 5 must be given as "5". A binary float cannot hold a value
  // such as 1.1 exactly.
  if (is_number(v.type)) fail(at, "give decimals as strings (\"1.25\"), never as JSON numbers");
  if (v.type != Json::value_t::string) fail(at, "expected a decimal string, not " + type_name(v.type));
  const std::string_view text = v.text;
  if (!text.empty() && (text[0] == '-' || text[0] == '+'))
    fail(at, f.name.ends_with("_amount") ? std::string("a sign: amounts are never negative")
                                         : "a sign: " + std::string(f.name) + " is never negative");
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view frac = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  // all_digits refuses an empty text, so both ".5" and "1." fail here; without a point, the empty
  // fraction is allowed.
  if (!all_digits(whole) || (point != std::string_view::npos && !all_digits(frac)))
    fail(at, quoted(text) + " is not a decimal (digits, optionally a point and more digits)");
  // Nothing is rounded or trimmed: with scale 2, "1.250" is refused although its last digit is
  // zero.
  if (frac.size() > f.scale) fail(at, "more than " + std::to_string(f.scale) + " decimals");
  const std::string_view digits = strip_leading_zeros(whole);
  if (digits.size() > std::size_t{f.width} - f.scale)
    fail(at, "more than " + std::to_string(f.width - f.scale) + " integer digits");
  store_digits(f, digits, frac, dest);
}

void fill_defaults(std::span<const Field> fields, char* base) {
  for (const Field& f : fields) std::memset(base + f.offset, f.numeric() ? '0' : ' ', f.width);
}

}  // namespace

// "007" gives "7"; "000" gives an empty view, not "0".
std::string_view strip_leading_zeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A float gets neither number nor text here, so encode_count refuses it even when its value is
// whole.
Value value_of(const Json& v) {
  Value out{v.type()};
  if (v.is_number_unsigned()) out.number = v.get<std::uint64_t>();
  if (v.is_string()) out.text = v.get_ref<const std::string&>();
  return out;
}

// Takes the library's own word for the type from a sample value and adds the article: "an object",
// "a string", but plain "null".
std::string type_name(Json::value_t type) {
  const Json sample(type);
  const std::string_view name = sample.type_name();
  if (sample.is_null()) return std::string(name);
  return (name[0] == 'a' || name[0] == 'o' ? "an " : "a ") + std::string(name);
}

std::string Place::path() const {
  if (table == nullptr) return std::string(name);
  std::string out(table->name);
  // Entries are counted from 1; 0 means the table itself. Table "t", entry 2 and name "n" give
  // "t[2].n".
  if (entry == 0) return out;
  out.append("[").append(std::to_string(entry)).append("]");
  if (!name.empty()) out.append(".").append(name);
  return out;
}

void decode_hex(const Value& v, std::size_t width, char* dest, const Place& at) {
  if (v.type != Json::value_t::string) fail(at, "hex must be a string, not " + type_name(v.type));
  const std::string_view s = v.text;
  // The exact length is checked first, which keeps both indexes in the loop within the text.
  if (s.size() != 2 * width)
    fail(at, "hex must have exactly " + std::to_string(2 * width) + " digits, not " + std::to_string(s.size()));
  for (std::size_t i = 0; i < width; ++i) {
    const int hi = hex_digit(s[2 * i]);
    const int lo = hex_digit(s[2 * i + 1]);
    if (hi < 0 || lo < 0)
      fail(at, "hex holds a character that is not a hex digit at position " + std::to_string(2 * i + (hi < 0 ? 0 : 1)));
    // For example "4F" gives 4 * 16 + 15 = 79.
    dest[i] = static_cast<char>(hi * 16 + lo);
  }
}

void encode_raw(const Field& f, const RawObject& o, char* dest, const Place& at) {
  // `members` must be 1, so a "raw" or "hex" accompanied by another key is refused, as is an
  // object with both.
  if (o.members != 1 || !(o.raw || o.hex)) fail(at, "an object value must be {\"raw\": text} or {\"hex\": digits}");
  if (o.hex) return decode_hex({o.hex->type, 0, o.hex->text}, f.width, dest, at);
  if (o.raw->type != Json::value_t::string) fail(at, "raw must be a string, not " + type_name(o.raw->type));
  // Counted in converted bytes, as for text, but the size must match the width exactly.
  const std::size_t size = latin1_size(o.raw->text, at);
  if (size != f.width)
    fail(at, "raw must be exactly " + std::to_string(f.width) + " characters, not " + std::to_string(size));
  latin1_copy(o.raw->text, dest);
}

void encode_value(const Field& f, const Value& v, char* dest, const Place& at) {
  if (!f.numeric()) return encode_text(f, v, dest, at);
  // Scale decides what is accepted: a count may be a JSON number or a string, a decimal must be a
  // string.
  if (f.scale == 0) return encode_count(f, v, dest, at);
  encode_decimal(f, v, dest, at);
}

const Request& default_request() {
  // Built on the first call and shared afterwards; C++ makes this initialization happen once even
  // when threads arrive together.
  static const Request defaults = [] {
    Request r;
    char* calc = reinterpret_cast<char*>(&r.calc);
    fill_defaults(layout::calc_record_fields, calc);
    // Table entries have offsets of their own within the calculation record, so each is filled
    // from its own base, beginning with entry 1.
    for (const Table& t : layout::tables)
      for (int entry = 1; entry <= t.count; ++entry) fill_defaults(layout::fields_of(t.entry), calc + t.entry_offset(entry));
    fill_defaults(layout::adjustment_block_fields, reinterpret_cast<char*>(&r.adjustment));
    return r;
  }();
  return defaults;
}

}  // namespace vornax21::json_codec::detail
