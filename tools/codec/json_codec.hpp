// The JSON form of requests and results: a request names the fields of the
// CalcRecord (and adjustment_factor) and is encoded into the three records;
// a result is the returned records as decimal strings.
//
// Every value must fit its field as given: text no longer than the field,
// decimals as strings with at most the field's digits and decimals, counts as
// non-negative integers or digit strings. Nothing is rounded, cut or guessed;
// a value that does not fit is a CodecError naming the field.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "codec/refusals.hpp"
#include "vornax21.hpp"
#include "vornax21_json.h"

namespace vornax21::json_codec {

// The outcome of parse_request: ok, or why not. `error` is the whole
// message ("<field>: <detail>", with the line and column for bad JSON);
// kind, field (empty when no field is to blame) and detail are its parts,
// for error objects.
struct ParseOutcome {
  bool ok = false;
  std::string error;
  std::string_view kind;
  std::string field;
  std::string detail;
  bool factor_given = false;  // the request sets adjustment_factor (or the whole AdjustmentBlock)
  // For bad JSON, where the text stops being JSON: the line and the column
  // (in bytes) of the first byte that does not fit, both from 1; 0 when no
  // place is to blame (a number too large to read).
  std::size_t line = 0;
  std::size_t column = 0;
};

// The longest request text that a reader takes (a request file, a body, a
// JSON line), and why a longer one is refused (kind too_large).
inline constexpr std::size_t kMaxRequestBytes = VORNAX21_JSON_MAX_TEXT;
std::string too_large_detail();

// The error object of the contracts: {"error", "field", "detail"}; the
// caller adds "line" or "record" where it has one.
Json error_object(std::string_view kind, const std::string& field, const std::string& detail);

// The error object of a request that parse_request refused. For a text
// that is no JSON, where it stops being JSON: in a whole text (a file, a
// body) "... at line 2, column 5" in the detail and "line" and "column" as
// members; in a line of JSON Lines, whose number the caller adds as "line",
// "... at column 5".
Json refusal_object(const ParseOutcome& outcome, bool whole_text);

// Parses a JSON text into the records of `request` (the VersionBlock is left
// as spaces). Never throws: a text that is not JSON or nests deeper than
// max_depth, a name given twice in one object, or a request that does not
// fit, gives ok == false and a
// message naming the field. The text is read once, each value encoded as it
// is read, without a document; a refused text leaves the records partly written.
ParseOutcome parse_request(std::string_view text, Request& request) noexcept;

// A parsed request and whether it gave its own adjustment_factor
// (ParseOutcome::factor_given).
struct LoadedRequest {
  Request request;
  bool factor_given = false;
};

// The message of a request refused by parse_request, read from `name` (a
// file, or line `line` of one, from 1): "<name>: line 3, column 5: not valid
// JSON: ...", "<name>: line 3: flat_amount: more than 2 decimals".
std::string refusal_message(const std::string& name, std::uint64_t line, const ParseOutcome& outcome);

// The same from a parsed document; throws CodecError. Returns whether the
// document sets adjustment_factor (by name, or through "adjustment_hex").
bool request_from_json(const Json& document, Request& request);

// The rule on adjustment_factor that the commands and the service apply to a
// parsed request (the codec itself accepts a request without it, so that
// encode and decode keep working on records, which carry no factor): a
// request must set its factor (`given`, as ParseOutcome::factor_given says),
// or `fallback` (--factor, ?factor=) supplies it; a request whose own factor
// differs from the fallback is refused naming both. Throws CodecError:
// missing_field when neither gives a factor, bad_value when they differ or
// the fallback is not a factor.
// `fallback_name` names the fallback in messages.
void settle_adjustment_factor(Request& request, bool given, const std::optional<std::string>& fallback,
                              std::string_view fallback_name = "--factor");

// Encodes one JSON value into a field's bytes (`dest`, field.width bytes), as
// a request gives it; `path` names the value in errors. Throws CodecError.
void encode_field(const Field& field, const Json& value, char* dest, const std::string& path);

// The AdjustmentBlock for an adjustment_factor given aside (--factor,
// ?factor=): spaces, and the factor in its field. CodecError naming `name`
// when it is no factor.
VORNAX21_AdjustmentBlock adjustment_from_factor(const std::string& factor, std::string_view name);

// A return code's meaning in words, as the library gives it
// (VORNAX21_return_code_text); empty for a code the library never writes.
std::string return_code_text(std::string_view code);

// The result of a calculated request, as printed by the tools.
Json result_to_json(const VORNAX21_CalcRecord& calc, const VORNAX21_VersionBlock& version);

// A request that encodes back into exactly these bytes: every field of the
// CalcRecord by name (outputs included), "record_hex" when bytes outside the
// fields are not spaces, and adjustment_factor when `adjustment` is given.
Json record_to_json(const VORNAX21_CalcRecord& calc, const VORNAX21_AdjustmentBlock* adjustment);

// The value of a numeric field's digits as a decimal string with the
// field's decimals ("0231294" at 2 decimals is "2312.94", "012" is "12").
std::string digits_to_decimal(std::string_view digits, int scale);

// A field's bytes for output: its decimal value when `numeric` and every byte
// is a digit; else the text when every byte is printable ASCII (as a plain
// string for text fields, {"raw": ...} for numeric ones); else {"hex": ...}.
Json field_value(std::string_view bytes, const Field& field);

// Bytes as they are: a string when every byte is printable ASCII, else
// {"hex": ...}.
Json bytes_value(std::string_view bytes);

}  // namespace vornax21::json_codec
