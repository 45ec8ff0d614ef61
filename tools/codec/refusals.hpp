// What every part of the codec shares with the code that reads its
// refusals: the JSON type, the kinds of refusal, the deepest nesting a text
// may have, the error of a value that does not fit, and bytes quoted as the
// refusals and messages quote them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "vornax21_json.h"

namespace vornax21::json_codec {

using Json = nlohmann::ordered_json;

// The kinds of refusal, as the error objects of every front end name them
// ({"error": kind, "field": path or null, "detail": one line}).
namespace kind {
#define VORNAX21_KIND_(name, meaning) inline constexpr std::string_view name = #name;
VORNAX21_JSON_ERROR_KINDS(VORNAX21_KIND_)
#undef VORNAX21_KIND_
}  // namespace kind

// The deepest nesting of objects and arrays a JSON text may have (a request
// nests at most 4 deep: the request, a table, an entry, a field's {"raw"});
// a text that goes deeper is refused as bad_json where it does, before the
// reading costs memory.
inline constexpr std::size_t max_depth = 16;

// A value that does not fit its field. `field` is the JSON path of the value
// ("line_table[3].line_unit_amount", entries counted from 1; empty for the
// request as a whole), what() is "<field>: <reason>".
class CodecError : public std::runtime_error {
 public:
  CodecError(std::string field, const std::string& reason, std::string_view kind = kind::bad_value)
      : std::runtime_error(field + ": " + reason), field_(std::move(field)), detail_(reason), kind_(kind) {}
  const std::string& field() const { return field_; }
  const std::string& detail() const { return detail_; }
  std::string_view kind() const { return kind_; }

 private:
  std::string field_;
  std::string detail_;
  std::string_view kind_;
};

// Bytes for a person, in double quotes that cannot be mistaken: `"` and `\`
// escaped with a backslash, and a control byte (U+0000..U+001F, DEL) as
// \xNN ("A\"B", "\x1b[2J"); other bytes as they are.
std::string quoted(std::string_view bytes);

// Text for a terminal (a path, a message): as it is, but control bytes
// (U+0000..U+001F and DEL) as \xNN, so that a name cannot move the cursor
// or clear the screen.
std::string without_controls(std::string_view text);

}  // namespace vornax21::json_codec
