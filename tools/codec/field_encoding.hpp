// The codec's inside: one JSON value into one field's bytes, with the
// refusal of a value that does not fit. Both readers of a request use it:
// the text reader, which sees values as the parser reads them, and the
// reader of a parsed document (and encode_field, for one value).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/refusals.hpp"
#include "vornax21.hpp"

namespace vornax21::json_codec::detail {

// A value as the encoders need it: its JSON type, the number when it is an
// unsigned integer (the parser gives non-negative integers as those, negative
// ones as number_integer), the text when it is a string. Arrays and objects
// are only their type here.
struct Value {
  constexpr Value(Json::value_t type_, std::uint64_t number_ = 0, std::string_view text_ = {})
      : type(type_), number(number_), text(text_) {}
  Json::value_t type;
  std::uint64_t number;
  std::string_view text;
};

Value value_of(const Json& v);

// The JSON type for messages: "a number", "an object", "null".
std::string type_name(Json::value_t type);

// Where a value stands, for messages: a name ("flat_amount", "--factor"),
// a table ("code_table"), one of its entries ("code_table[2]"), or a field
// of an entry ("line_table[3].line_unit_amount").
struct Place {
  constexpr Place(std::string_view name_, const Table* table_ = nullptr, int entry_ = 0)
      : name(name_), table(table_), entry(entry_) {}
  std::string_view name;
  const Table* table;
  int entry;  // from 1; 0 for the table itself

  std::string path() const;
};

// What an object given for a field holds: {"raw": text} or {"hex": digits}
// when it is well formed.
struct RawObject {
  struct Member {
    Json::value_t type = Json::value_t::null;
    std::string text;  // when a string
  };
  std::size_t members = 0;
  std::optional<Member> raw, hex;
};

// Encodes a value that is not an object into a field's bytes (`dest`,
// field.width bytes). Throws CodecError naming `at`.
void encode_value(const Field& field, const Value& value, char* dest, const Place& at);

// Encodes {"raw": ...} or {"hex": ...} into a field's bytes. Throws CodecError.
void encode_raw(const Field& field, const RawObject& object, char* dest, const Place& at);

// Decodes exactly `width` bytes of hex into dest. Throws CodecError.
void decode_hex(const Value& value, std::size_t width, char* dest, const Place& at);

// The digits without their leading zeros ("" for zeros only).
std::string_view strip_leading_zeros(std::string_view digits);

// Digits only, at least one.
bool all_digits(std::string_view s);

// A field a request may give (the unused fillers are no fields of it).
constexpr bool is_request_field(const Field& f) { return f.encoding != Encoding::NONE; }

// The records a request starts from: spaces, with zeros in every numeric
// field (of the table entries and the AdjustmentBlock too).
const Request& default_request();

}  // namespace vornax21::json_codec::detail
