/*
 * Takes a request text through parsing, settling of the adjustment factor, and calculation or
 * explanation. A failure in the first two stages returns at once with an error object, so the
 * calculation starts from a request that was read in full. Both kinds of run leave their result in
 * request.calc, from which the return code is copied.
 */
#include "sheet/answer.hpp"

#include <cstring>

#include "sheet/sheet.hpp"

namespace vornax21::sheet {

namespace {

Answer refused(json_codec::Json error) {
  Answer a;
  a.json = std::move(error);
  a.refused = true;
  return a;
}

}  // namespace

Answer answer_request(std::string_view text, const std::optional<std::string>& factor, std::string_view factor_name,
                      bool explain) {
  Request request;
  const json_codec::ParseOutcome outcome = json_codec::parse_request(text, request);
  if (!outcome.ok) return refused(json_codec::refusal_object(outcome, true));
  try {
    json_codec::settle_adjustment_factor(request, outcome.factor_given, factor, factor_name);
  } catch (const json_codec::CodecError& e) {
    // A factor given aside that is no factor: the field is the request's.
    if (e.field() == factor_name)
      return refused(json_codec::error_object(e.kind(), std::string(layout::adjustment_block::adjustment_factor.name),
                                              std::string(factor_name) + ": " + e.detail()));
    return refused(json_codec::error_object(e.kind(), e.field(), e.detail()));
  }
  Answer a;
  if (explain) {
    a.json = sheet::explain(request);
  } else {
    request.calculate();
    a.json = json_codec::result_to_json(request.calc, request.version);
  }
  // The target's size sets the length: two bare bytes with no terminator, so a reader must not
  // treat them as a C string.
  std::memcpy(a.return_code, request.calc.return_code, sizeof a.return_code);
  return a;
}

}  // namespace vornax21::sheet
