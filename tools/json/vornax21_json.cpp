// The C interface of the JSON forms (include/vornax21_json.h): the codec, the
// calculation sheet and the framing rule of the tools behind plain C calls.
// Nothing here decides anything of its own: each entry reads its arguments,
// calls the code the command line and the service call and hands the text
// back.
#include "vornax21_json.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_codec.hpp"
#include "io/framing.hpp"
#include "sheet/answer.hpp"

namespace {

using vornax21::Request;
using vornax21::json_codec::Json;
namespace json_codec = vornax21::json_codec;
namespace io = vornax21::io;

// A text for the caller, in memory that VORNAX21_json_free frees.
int32_t hand_back(const std::string& text, char** out, std::size_t* out_length) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return VORNAX21_JSON_FAILED;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  *out = copy;
  if (out_length != nullptr) *out_length = text.size();
  return 0;
}

// A JSON value as text: one line, or as the command line prints it. A detail
// may quote bytes a client sent that are no UTF-8; they become U+FFFD.
std::string text_of(const Json& j, std::uint32_t flags) {
  if ((flags & VORNAX21_JSON_INDENT) != 0) return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An error object handed back as one line: VORNAX21_JSON_REFUSED, or what
// hand_back gives when it cannot.
int32_t refused(const Json& object, char** error, std::size_t* error_length) {
  const int32_t handed = hand_back(text_of(object, 0), error, error_length);
  return handed == 0 ? VORNAX21_JSON_REFUSED : handed;
}

// Runs `answer`, which gives the text and the entry's result, and turns a
// failure to allocate into VORNAX21_JSON_FAILED: no exception leaves the
// library.
template <class Answer>
int32_t guarded(char** out, std::size_t* out_length, Answer answer) noexcept {
  *out = nullptr;
  if (out_length != nullptr) *out_length = 0;
  try {
    std::string text;
    const int32_t result = answer(text);
    const int32_t handed = hand_back(text, out, out_length);
    return handed == 0 ? result : handed;
  } catch (...) {
    return VORNAX21_JSON_FAILED;
  }
}

// The refusal of a request text longer than any request.
Json too_large() {
  return json_codec::error_object(json_codec::kind::too_large, {}, json_codec::too_large_detail());
}

// How the factor given aside is named in messages.
constexpr std::string_view kFactor = "factor";

bool misused(const char* request, std::size_t length) { return request == nullptr && length != 0; }

std::string_view text_at(const char* request, std::size_t length) {
  return request == nullptr ? std::string_view() : std::string_view(request, length);
}

int32_t calculated(const char* request, std::size_t length, const char* factor, std::uint32_t flags, char** out,
                   std::size_t* out_length, bool explain) noexcept {
  if (out == nullptr || misused(request, length)) return VORNAX21_MISUSE;
  return guarded(out, out_length, [&](std::string& text) {
    const std::string_view given = text_at(request, length);
    if (given.size() > json_codec::kMaxRequestBytes) {
      text = text_of(too_large(), flags);
      return VORNAX21_JSON_REFUSED;
    }
    const std::optional<std::string> fallback = factor == nullptr ? std::nullopt : std::optional<std::string>(factor);
    const vornax21::sheet::Answer answer = vornax21::sheet::answer_request(given, fallback, kFactor, explain);
    text = text_of(answer.json, flags);
    return answer.refused ? VORNAX21_JSON_REFUSED : 0;
  });
}

}  // namespace

// Every framing is scanned, a forced one too, so that its separators are
// checked as well as its length.
struct VORNAX21_json_framing_scan {
  io::FramingScan scan;
  std::uint64_t size;
  io::Framing forced;
};

extern "C" {

int32_t VORNAX21_json_calc(const char* request, size_t length, const char* factor, uint32_t flags, char** out,
                           size_t* out_length) {
  return calculated(request, length, factor, flags, out, out_length, false);
}

int32_t VORNAX21_json_explain(const char* request, size_t length, const char* factor, uint32_t flags, char** out,
                              size_t* out_length) {
  return calculated(request, length, factor, flags, out, out_length, true);
}

int32_t VORNAX21_json_encode(const char* request, size_t length, VORNAX21_CalcRecord* calc,
                             VORNAX21_AdjustmentBlock* adjustment, char** error, size_t* error_length) {
  if (calc == nullptr || error == nullptr || misused(request, length)) return VORNAX21_MISUSE;
  *error = nullptr;
  if (error_length != nullptr) *error_length = 0;
  try {
    Request r;
    const std::string_view text = text_at(request, length);
    const bool too_long = text.size() > json_codec::kMaxRequestBytes;
    const json_codec::ParseOutcome outcome = too_long ? json_codec::ParseOutcome{} : json_codec::parse_request(text, r);
    if (!outcome.ok)
      return refused(too_long ? too_large() : json_codec::refusal_object(outcome, true), error, error_length);
    std::memcpy(calc, &r.calc, sizeof r.calc);
    if (adjustment != nullptr) std::memcpy(adjustment, &r.adjustment, sizeof r.adjustment);
    return 0;
  } catch (...) {
    return VORNAX21_JSON_FAILED;
  }
}

int32_t VORNAX21_json_decode(const VORNAX21_CalcRecord* calc, const VORNAX21_AdjustmentBlock* adjustment,
                             uint32_t flags, char** out, size_t* out_length) {
  if (calc == nullptr || out == nullptr) return VORNAX21_MISUSE;
  return guarded(out, out_length, [&](std::string& text) {
    text = text_of(json_codec::record_to_json(*calc, adjustment), flags);
    return 0;
  });
}

int32_t VORNAX21_json_result(const VORNAX21_CalcRecord* calc, const VORNAX21_VersionBlock* version, uint32_t flags,
                             char** out, size_t* out_length) {
  if (calc == nullptr || version == nullptr || out == nullptr) return VORNAX21_MISUSE;
  return guarded(out, out_length, [&](std::string& text) {
    text = text_of(json_codec::result_to_json(*calc, *version), flags);
    return 0;
  });
}

void VORNAX21_json_free(char* text) { std::free(text); }

VORNAX21_json_framing_scan* VORNAX21_json_framing_begin(uint64_t size, size_t forced) {
  io::Framing framing = io::Framing::detect;
  if (forced != 0) {
    framing = forced == io::stride_of(io::Framing::fixed)     ? io::Framing::fixed
              : forced == io::stride_of(io::Framing::newline) ? io::Framing::newline
              : forced == io::stride_of(io::Framing::crlf)    ? io::Framing::crlf
                                                                : io::Framing::detect;
    if (framing == io::Framing::detect) return nullptr;
  }
  try {
    return new VORNAX21_json_framing_scan{io::FramingScan(size, io::Framing::detect), size, framing};
  } catch (...) {
    return nullptr;
  }
}

namespace {

// Whether no later byte can change the outcome, its words included: the
// framing is the one without separators, which the length alone decides, or
// the scan has found what makes each framing fail. A forced framing with
// separators is read to the end, since its first wrong separator may lie
// before the short record its length already shows.
bool settled(const VORNAX21_json_framing_scan& s, bool scan_goes_on) {
  if (s.forced != io::Framing::detect) return s.forced == io::Framing::fixed;
  try {
    return !scan_goes_on && s.scan.result({}) == io::Framing::fixed;
  } catch (const io::InputError&) {
    return true;
  }
}

}  // namespace

int32_t VORNAX21_json_framing_feed(VORNAX21_json_framing_scan* scan, uint64_t offset, const void* bytes,
                                   size_t count) {
  if (scan == nullptr || (bytes == nullptr && count != 0)) return VORNAX21_MISUSE;
  if (count == 0) return 1;
  try {
    const bool goes_on = scan->scan.feed(offset, std::string_view(static_cast<const char*>(bytes), count));
    return settled(*scan, goes_on) ? 0 : 1;
  } catch (...) {
    return 1;  // the outcome is told by VORNAX21_json_framing_end
  }
}

int32_t VORNAX21_json_framing_end(VORNAX21_json_framing_scan* scan, const char* name, size_t* stride, char** error,
                                  size_t* error_length) {
  if (scan == nullptr) return VORNAX21_MISUSE;
  const std::unique_ptr<VORNAX21_json_framing_scan> owned(scan);
  if (stride == nullptr || error == nullptr) return VORNAX21_MISUSE;
  *error = nullptr;
  if (error_length != nullptr) *error_length = 0;
  try {
    const std::string file = name == nullptr ? "the records" : name;
    if (owned->size == 0) {
      *stride = 0;
      return 0;
    }
    if (owned->forced != io::Framing::detect) owned->scan.check_fits(owned->forced, file);
    *stride = io::stride_of(owned->forced != io::Framing::detect ? owned->forced : owned->scan.result(file));
    return 0;
  } catch (const io::InputError& e) {
    try {
      return refused(json_codec::error_object(json_codec::kind::bad_records, {}, e.what()), error, error_length);
    } catch (...) {
      return VORNAX21_JSON_FAILED;
    }
  } catch (...) {
    return VORNAX21_JSON_FAILED;
  }
}

}  // extern "C"
