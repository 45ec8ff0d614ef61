// The calculation sheet of one request: the trace that the calculation core
// gives while it runs the request, as data and as text for people. The
// command line's explain and the service's /v1/explain both print it.
#pragma once

#include <string>

#include "codec/json_codec.hpp"

namespace vornax21::sheet {

using json_codec::Json;

// The version of the sheet's JSON form, carried in every sheet as
// "format_version" so that stored sheets stay readable as the form grows.
inline constexpr int kFormatVersion = 2;

// Runs `request` through the traced calculation (the same code as VORNAX21;
// the records hold the result afterwards) and gives its sheet:
// format_version, path, route, variant, checks, decided_by, trace, result.
Json explain(Request& request);

// The sheet as text: each procedure, check and value in order, then the road
// taken and the result table.
std::string render_text(const Json& sheet);

// The result (as json_codec::result_to_json gives it) as a readable table.
std::string result_table(const Json& result);

// A value of the JSON forms for people: a decimal or text as it is,
// {"raw": ...} and {"hex": ...} spelt out (raw "A\"B", hex 01ff).
std::string display(const Json& value);

// A return code as every report shows it: as display() gives it, in quotes
// (quoted()) when it is blank or holds a space, a quote or a backslash
// ("08", "\"A\"", "hex 01ff").
std::string shown_code(const Json& code);

// A field's value in a report: as display() gives it, a text field's string
// in quotes that cannot be mistaken ("A\"B", json_codec::quoted).
std::string shown(const Json& value, bool text);

}  // namespace vornax21::sheet
