/*
 * Completes the OpenAPI document by filling in the schemas that can be derived at run time. The
 * base text is parsed, the request schemas are built from the library's field table, and the
 * result schema is read off an actual calculated result. Both builders write into the same schemas
 * object and refer to FieldBytes and FieldValue, which the base must supply because nothing here
 * builds them.
 */
#include "openapi.hpp"

#include <string>

namespace vornax21::serve {

namespace {

using json_codec::Json;

Json ref(const std::string& name) { return {{"$ref", "#/components/schemas/" + name}}; }

// The JSON value a request may give for one field of the layout.
Json field_schema(const Json& field) {
  const std::string encoding = field["encoding"];
  const int length = field["length"];
  const int scale = field["scale"];
  const std::string picture = field["picture"];
  Json plain;
  if (encoding == "text") {
    plain = {{"type", "string"}, {"maxLength", length},
             {"description", "text of at most " + std::to_string(length) + " characters, padded with spaces (" + picture + ")"}};
  } else if (scale > 0) {
    // The length counts all digits, so length 7 with scale 4 leaves 3 integer digits. These limits
    // appear in the description only; the pattern accepts any number of digits.
    const int whole = length - scale;
    plain = {{"type", "string"}, {"pattern", "^[0-9]+(\\.[0-9]+)?$"},
             {"description", "a decimal string of at most " + std::to_string(whole) + " integer digits and " +
                                 std::to_string(scale) + " decimals (" + picture + "); never a JSON number"}};
  } else {
    // The largest count is written as length nines, 999 for length 3. It must fit a long long, so
    // length has to be 1 to 18.
    std::string max(static_cast<std::size_t>(length), '9');
    plain = {{"oneOf",
              {{{"type", "integer"}, {"minimum", 0}, {"maximum", std::stoll(max)}},
               {{"type", "string"}, {"pattern", "^[0-9]+$"}}}},
             {"description", "a count of at most " + std::to_string(length) + " digits (" + picture + ")"}};
  }
  return {{"anyOf", {plain, ref("FieldBytes")}}};
}

// Request, CodeEntry and LineEntry from the field table.
void request_schemas(Json& schemas) {
  const Json layout = Json::parse(VORNAX21_layout());
  Json request = {{"type", "object"}, {"additionalProperties", false}, {"properties", Json::object()}};
  Json& properties = request["properties"];
  for (const Json& f : layout["fields"]) {
    // Fields inside a table are left out here because they go into that table's entry schema
    // below.
    if (f["encoding"] == "none" || !f["table"].is_null()) continue;
    if (f["record"] == "calc" || (f["record"] == "adjustment" && f["name"] == "adjustment_factor"))
      properties[f["name"].get<std::string>()] = field_schema(f);
  }
  for (const Json& t : layout["tables"]) {
    Json entry = {{"type", "object"}, {"additionalProperties", false}, {"properties", Json::object()}};
    for (const Json& f : t["fields"])
      if (f["encoding"] != "none") entry["properties"][f["name"].get<std::string>()] = field_schema(f);
    const std::string type = t["type"];
    schemas[type] = entry;
    properties[t["name"].get<std::string>()] = {
        {"type", "array"}, {"maxItems", t["count"]}, {"items", ref(type)},
        {"description", "entries from 1 on; missing entries have blank codes and zeros"}};
  }
  for (const Json& r : layout["records"]) {
    // Records other than these two yield an empty key and are skipped.
    const std::string key = r["record"] == "calc" ? "record_hex" : r["record"] == "adjustment" ? "adjustment_hex" : "";
    if (key.empty()) continue;
    // Two hex digits per byte: a 40-byte record needs exactly 80.
    const int digits = 2 * r["length"].get<int>();
    properties[key] = {{"type", "string"},
                       {"pattern", "^[0-9A-Fa-f]{" + std::to_string(digits) + "}$"},
                       {"description", "the whole " + r["type"].get<std::string>() +
                                           " in hex, applied before the named fields"}};
  }
  schemas["Request"] = request;
}

// Result from the codec's own result form.
void result_schema(Json& schemas) {
  // Only the shape of this result is used, its keys and array sizes; the calculated values are
  // ignored.
  Request blank;
  blank.calculate();
  const Json sample = json_codec::result_to_json(blank.calc, blank.version);
  Json result = {{"type", "object"}, {"additionalProperties", false}, {"properties", Json::object()},
                 {"required", Json::array()}};
  for (const auto& [key, value] : sample.items()) {
    // Equal minItems and maxItems fix an array at the sample's size, so the schema holds only
    // while that size does not depend on the request.
    result["properties"][key] =
        value.is_array() ? Json{{"type", "array"}, {"items", ref("FieldValue")}, {"minItems", value.size()},
                                {"maxItems", value.size()}}
                         : ref("FieldValue");
    result["required"].push_back(key);
  }
  schemas["Result"] = result;
}

}  // namespace

Json openapi_document(std::string_view base) {
  // A base that is not valid JSON makes parse throw, and nothing here catches it.
  Json document = Json::parse(base);
  document["info"]["version"] = VORNAX21_VERSION_STRING;
  Json& schemas = document["components"]["schemas"];
  request_schemas(schemas);
  result_schema(schemas);
  return document;
}

}  // namespace vornax21::serve
