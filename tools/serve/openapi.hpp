// The OpenAPI 3.1 description of the service (GET /v1/openapi.json): the
// endpoints from openapi.json, the request and result schemas from the
// library's own field table and the codec's own result form, so that the
// document cannot drift from the records it describes.
#pragma once

#include <string_view>

#include "codec/json_codec.hpp"

namespace vornax21::serve {

// `base` is the document without its generated schemas (openapi.json).
json_codec::Json openapi_document(std::string_view base);

}  // namespace vornax21::serve
