/*
 * Completes the OpenAPI document from its base text: sets the version, generates the Request,
 * Result and table entry schemas, then finishes the operations under "paths". The request side
 * comes from the library's layout, the result side from the form of one calculated blank request.
 * The steps edit one Json in place, and request_schemas must run before operations, which is given
 * a piece of the Request schema.
 */
#include "serve/openapi.hpp"

#include <string>

namespace vornax21::serve {

namespace {

using json_codec::Json;

// FieldBytes, FieldValue and the responses named in kCommonResponses are only pointed at, not
// generated, so the base document has to define them.
Json ref(const std::string& name) { return {{"$ref", "#/components/schemas/" + name}}; }
Json ref_response(const std::string& name) { return {{"$ref", "#/components/responses/" + name}}; }

// The digits a numeric field's text may have, as the codec reads them:
// leading zeros do not count, so "0099.9999" fits a factor of 2 integer
// digits and 4 decimals, and "100.0000" does not.
std::string digits_pattern(int whole, int scale) {
  // With no integer digits, zeros may still stand before the point: (0, 4) gives a pattern that
  // "0.25" fits and "1.25" does not.
  std::string out = whole > 0 ? "^0*[0-9]{1," + std::to_string(whole) + "}" : "^0+";
  if (scale > 0) out += "(\\.[0-9]{1," + std::to_string(scale) + "})?";
  return out + "$";
}

// The JSON value a request may give for one field of the layout, in its
// own words and in those of its encoding.
Json field_schema(const Json& field) {
  const std::string encoding = field["encoding"];
  const int length = field["length"];
  const int scale = field["scale"];
  const std::string picture = field["picture"];
  const std::string words = field["description"].get<std::string>() + ". ";
  Json plain;
  if (encoding == "text") {
    plain = {{"type", "string"}, {"maxLength", length},
             {"description", words + "Text of at most " + std::to_string(length) + " characters, padded with spaces (" +
                                 picture + ")"}};
  } else if (scale > 0) {
    const int whole = length - scale;
    plain = {{"type", "string"}, {"pattern", digits_pattern(whole, scale)},
             {"description", words + "A decimal string of at most " + std::to_string(whole) + " integer digits and " +
                                 std::to_string(scale) + " decimals (" + picture + "); never a JSON number"}};
  } else {
    // As many nines as digits: length 3 gives a maximum of 999. std::stoll throws beyond 18 nines,
    // which bounds the length a count may have.
    std::string max(static_cast<std::size_t>(length), '9');
    plain = {{"oneOf",
              {{{"type", "integer"}, {"minimum", 0}, {"maximum", std::stoll(max)}},
               {{"type", "string"}, {"pattern", digits_pattern(length, 0)}}}},
             {"description", words + "A count of at most " + std::to_string(length) + " digits (" + picture + ")"}};
  }
  // The plain form must stay first: openapi_document takes anyOf[0] of adjustment_factor as the
  // schema of ?factor=.
  return {{"anyOf", {plain, ref("FieldBytes")}}};
}

// The responses every operation may get beyond its own, by status.
const std::pair<const char*, const char*> kCommonResponses[] = {
    {"400", "BadRequest"}, {"404", "NotFound"}, {"405", "MethodNotAllowed"}, {"408", "Timeout"},
    {"421", "MisdirectedRequest"}, {"431", "HeadersTooLarge"}, {"500", "Internal"}, {"503", "Unavailable"},
};

// ?factor= reads as an adjustment_factor; HEAD is described beside each
// GET; every operation lists the refusals any request may get.
void operations(Json& document, const Json& factor) {
  Json& paths = document["paths"];
  for (auto& [path, item] : paths.items()) {
    if (item.contains("get")) {
      // A copy, so GET keeps its own text. Operation ids must be unique in a document, hence the
      // suffix; operationId and summary must be present as strings, or get throws.
      Json head = item["get"];
      head["operationId"] = head["operationId"].get<std::string>() + "_head";
      head["summary"] = head["summary"].get<std::string>() + ": the head of GET's answer, without its body";
      head.erase("description");
      for (auto& [status, response] : head["responses"].items())
        if (status == "200") response.erase("content");
      // Added before the loop below, so HEAD too gets the factor schema and the common responses.
      item["head"] = head;
    }
    // Every member of a path item is taken for an operation; a "parameters" list for the whole
    // path would make the lookup of "responses" throw.
    for (auto& [method, operation] : item.items()) {
      if (operation.contains("parameters"))
        for (Json& parameter : operation["parameters"])
          if (parameter["name"] == "factor") parameter["schema"] = factor;
      // The operation's own entry for a status wins; only missing ones are added.
      Json& responses = operation["responses"];
      for (const auto& [status, name] : kCommonResponses)
        if (!responses.contains(status)) responses[status] = ref_response(name);
    }
  }
}

// Request, CodeEntry and LineEntry from the field table.
void request_schemas(Json& schemas) {
  const Json layout = Json::parse(VORNAX21_layout());
  Json request = {{"type", "object"}, {"additionalProperties", false}, {"properties", Json::object()}};
  Json& properties = request["properties"];
  for (const Json& f : layout["fields"]) {
    // Table fields are left out here because the loop over the tables puts them in their entries'
    // schemas.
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
    // Records other than these two get an empty key and are skipped.
    const std::string key = r["record"] == "calc" ? "record_hex" : r["record"] == "adjustment" ? "adjustment_hex" : "";
    if (key.empty()) continue;
    // Two hex digits a byte: a length of 500 asks for exactly 1000.
    const int digits = 2 * r["length"].get<int>();
    properties[key] = {{"type", "string"},
                       {"pattern", "^[0-9A-Fa-f]{" + std::to_string(digits) + "}$"},
                       {"description", "the whole " + r["type"].get<std::string>() +
                                           " in hex, applied before the named fields"}};
  }
  // Stored last, since properties refers into this local object and schemas gets a copy.
  schemas["Request"] = request;
}

// Result from the codec's own result form.
void result_schema(Json& schemas) {
  // Calculated only for the form of its result: the keys, and the size of each array. The values
  // are not used.
  Request blank;
  blank.calculate();
  const Json sample = json_codec::result_to_json(blank.calc, blank.version);
  Json result = {{"type", "object"}, {"additionalProperties", false}, {"properties", Json::object()},
                 {"required", Json::array()}};
  for (const auto& [key, value] : sample.items()) {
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
  Json document = Json::parse(base);
  document["info"]["version"] = VORNAX21_VERSION_STRING;
  Json& schemas = document["components"]["schemas"];
  request_schemas(schemas);
  result_schema(schemas);
  // ?factor= is a string only (no {"raw"}/{"hex"} bytes).
  operations(document, schemas["Request"]["properties"]["adjustment_factor"]["anyOf"][0]);
  return document;
}

}  // namespace vornax21::serve
