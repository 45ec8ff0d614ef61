// The library's description of itself: the record layout as JSON and the
// meanings of the return codes, both from the lists of vornax21.h.
#include "records/layout_json.hpp"
#include "vornax21.h"

extern "C" {

VORNAX21_API const char* VORNAX21_layout(void) { return vornax21::records::layout_json::kText.chars; }

VORNAX21_API const char* VORNAX21_return_code_text(const char code[2]) {
  if (code == nullptr) return nullptr;
#define VORNAX21_R_(c, name, meaning) \
  if (code[0] == c[0] && code[1] == c[1]) return meaning;
  VORNAX21_RETURN_CODES(VORNAX21_R_)
#undef VORNAX21_R_
  return nullptr;
}

}  // extern "C"
