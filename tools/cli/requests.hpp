// JSON requests as the commands read them: one request file, or a line of
// JSON Lines, parsed by the codec, with refusals named as the commands
// print them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/json_codec.hpp"

namespace vornax21::cli {

struct RequestOptions;

// The longest request file, and the longest JSON line, that is read: that
// of every reader of requests.
using json_codec::kMaxRequestBytes;
using json_codec::LoadedRequest;
using json_codec::too_large_detail;

// Parses one request; io::InputError with json_codec::refusal_message when
// refused.
LoadedRequest parse_request_text(const std::string& text, const std::string& name, std::uint64_t line = 0);

// Reads and parses the request file `path` ("-" stdin): io::RunError when it
// cannot be read, io::InputError when it is refused.
LoadedRequest load_request(const std::string& path);

// The request of calc or explain, its factor settled (the request gives
// its adjustment_factor, or --factor fills it; io::InputError naming the
// field otherwise, and when the two differ), once its output is known to be
// another file than the request and has been created.
LoadedRequest load_settled_request(const RequestOptions& options);

// The AdjustmentBlock for a --factor value; json_codec::CodecError naming
// --factor when it is no factor (which ends the command with exit status 2,
// as a RunError does).
VORNAX21_AdjustmentBlock adjustment_from_factor(const std::string& factor);

}  // namespace vornax21::cli
