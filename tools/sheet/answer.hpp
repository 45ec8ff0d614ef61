// A JSON request text answered as the service (/v1/calc, /v1/explain) and
// the C interface (VORNAX21_json_calc, VORNAX21_json_explain) answer it:
// read, its adjustment_factor settled with the one given aside, and
// calculated into its result or its sheet, or refused with its error
// object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codec/json_codec.hpp"

namespace vornax21::sheet {

struct Answer {
  json_codec::Json json;  // the result or the sheet; the error object when refused
  bool refused = false;
  char return_code[2] = {' ', ' '};  // the result's return code, when not refused
};

// `factor` is the adjustment_factor given aside, named `factor_name` in
// messages ("?factor=", "factor"); `explain` asks for the sheet instead of
// the result. A text that is no JSON is refused where it stops being JSON
// (json_codec::refusal_object of a whole text); a factor given aside that is
// no factor is refused as the request's adjustment_factor. Never throws but
// for memory.
Answer answer_request(std::string_view text, const std::optional<std::string>& factor, std::string_view factor_name,
                      bool explain);

}  // namespace vornax21::sheet
