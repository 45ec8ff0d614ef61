// JSON requests as the commands read them: one request file, or JSON Lines,
// parsed by the codec, with refusals named as the commands print them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "io.hpp"
#include "json_codec.hpp"

namespace vornax21::cli {

// The longest request file, and the longest JSON line, that is read: that
// of every reader of requests.
using json_codec::kMaxRequestBytes;
using json_codec::too_large_detail;

// A parsed request and whether it gave its own adjustment_factor.
struct LoadedRequest {
  Request request;
  bool factor_given = false;
};

// The message of a refused request read from `name` (a file, or a line
// `line` of one, from 1): "<name>: line 3, column 5: not valid JSON: ...",
// "<name>: line 3: flat_amount: more than 2 decimals".
std::string refusal_message(const std::string& name, std::uint64_t line, const json_codec::ParseOutcome& outcome);

// Parses one request; InputError with the refusal_message when refused.
LoadedRequest parse_request_text(const std::string& text, const std::string& name, std::uint64_t line = 0);

// Reads and parses the request file `path` ("-" stdin): RunError when it
// cannot be read, InputError when it is refused.
LoadedRequest load_request(const std::string& path);

// The adjustment_factor rule of the commands: the request gives its factor,
// or `factor` (--factor) fills it; InputError naming the field otherwise,
// and when the two differ.
void settle_factor(LoadedRequest& loaded, const std::optional<std::string>& factor, const std::string& name,
                   std::uint64_t line = 0);

struct RequestOptions;
// The request of calc or explain, its factor settled, once its output is
// known to be another file than the request and has been created.
LoadedRequest load_settled_request(const RequestOptions& options);

// The AdjustmentBlock for a --factor value; RunError naming --factor when
// it is no factor.
VORNAX21_AdjustmentBlock adjustment_from_factor(const std::string& factor);

}  // namespace vornax21::cli
