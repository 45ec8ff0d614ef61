// The library's description of itself: the field table as JSON and the
// return-code texts, as a reader that does not compile against the header
// finds them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "vornax21.hpp"

namespace {

using nlohmann::json;

// Parsed once, on first use, and shared by the tests. The reference is const, so operator[] must
// name a key that exists; it cannot add one.
const json& layout() {
  static const json parsed = json::parse(VORNAX21_layout());
  return parsed;
}

// The fields of each record follow one another without a gap or an overlap
// and end where the record ends.
TEST(Layout, FieldsTileEachRecord) {
  // A record's entry in `next` starts at 0 on first use, so its first field must lie at offset 0
  // and each later one where the field before it ended. This relies on the fields being listed in
  // offset order.
  std::map<std::string, std::size_t> next, length;
  for (const json& r : layout()["records"]) length[r["record"]] = r["length"];
  for (const json& f : layout()["fields"]) {
    const std::string record = f["record"];
    EXPECT_EQ(f["offset"].get<std::size_t>(), next[record]) << f["path"];
    next[record] += f["length"].get<std::size_t>();
  }
  EXPECT_EQ(length, (std::map<std::string, std::size_t>{{"calc", 500}, {"version", 22}, {"adjustment", 19}}));
  // Also fails when a record has no fields or a field names an unlisted record, because the keys
  // must match too.
  EXPECT_EQ(next, length);
}

// Every path names the field at the offset the C++ layout gives it.
TEST(Layout, PathsAndOffsetsAgreeWithTheStructs) {
  std::size_t checked = 0;
  for (const json& f : layout()["fields"]) {
    if (f["record"] != "calc") continue;
    const vornax21::layout::Location at = vornax21::layout::locate(f["offset"].get<std::size_t>());
    // Must stop the test, as the field is dereferenced next.
    ASSERT_NE(at.field, nullptr) << f["path"];
    const std::string name(at.field->name);
    // Entry 0 means a field outside the tables, whose path is its bare name; others read like
    // code_table[2].entry_amount.
    const std::string path = at.entry == 0 ? name
                                           : std::string(at.field->record == vornax21::Record::code_entry ? "code_table"
                                                                                                          : "line_table") +
                                                 "[" + std::to_string(at.entry) + "]." + name;
    EXPECT_EQ(f["path"], path);
    EXPECT_EQ(f["length"], at.field->width) << path;
    EXPECT_EQ(f["scale"], at.field->scale) << path;
    ++checked;
  }
  // 21 fields outside the tables, 6 entries of 6 code fields and 6 entries of 4 line fields: 81 in
  // all.
  EXPECT_EQ(checked, 21u + 6 * 6 + 6 * 4);
}

TEST(Layout, DescribesFieldsAsTheContractsDo) {
  std::map<std::string, json> by_path;
  for (const json& f : layout()["fields"]) by_path[f["record"].get<std::string>() + ":" + f["path"].get<std::string>()] = f;
  const json& amount = by_path.at("calc:code_table[2].entry_amount");
  EXPECT_EQ(amount["offset"], 125);
  EXPECT_EQ(amount["picture"], "9(7)V99");
  EXPECT_EQ(amount["role"], "output");
  EXPECT_EQ(by_path.at("calc:line_table[6].line_unit_amount")["picture"], "S9(7)V99");
  EXPECT_EQ(by_path.at("calc:line_table[6].line_unit_amount")["signed"], true);
  EXPECT_EQ(by_path.at("calc:type_code")["picture"], "X(3)");
  EXPECT_EQ(by_path.at("calc:unused_466")["role"], "unused");
  EXPECT_EQ(by_path.at("calc:flat_amount")["role"], "inout");
  EXPECT_EQ(by_path.at("adjustment:adjustment_factor")["picture"], "9(2)V9999");
  EXPECT_EQ(by_path.at("adjustment:adjustment_factor")["offset"], 13);
  EXPECT_EQ(by_path.at("version:version_id")["offset"], 15);
  // Each field and table in words, for people; an entry's field has the same
  // words in every entry and in its table's list.
  EXPECT_EQ(by_path.at("calc:end_date")["description"], "end date, YYYYMMDD (compared as text)");
  EXPECT_EQ(by_path.at("calc:unused_466")["description"], "not used");
  for (const json& t : layout()["tables"]) {
    EXPECT_FALSE(t["description"].get<std::string>().empty()) << t["name"];
    for (const json& f : t["fields"])
      for (int entry = 1; entry <= 6; ++entry)
        EXPECT_EQ(by_path.at("calc:" + t["name"].get<std::string>() + "[" + std::to_string(entry) + "]." +
                             f["name"].get<std::string>())["description"],
                  f["description"]);
  }
  EXPECT_EQ(layout()["calc_version_id"], VORNAX21_CALC_VERSION_ID);
  EXPECT_EQ(layout()["library_version"], VORNAX21_version());
}

TEST(ReturnCodeText, EveryCodeOfTheListAndNothingElse) {
  std::size_t codes = 0;
  for (const json& rc : layout()["return_codes"]) {
    const std::string code = rc["code"];
    const char* text = VORNAX21_return_code_text(code.c_str());
    ASSERT_NE(text, nullptr) << code;
    EXPECT_EQ(text, rc["meaning"].get<std::string>());
    EXPECT_EQ(std::string_view(text), vornax21::return_code_meaning(code));
    // What a front end shows as not calculated.
    const std::string expected_outcome = code == "90" || code == "91" ? "refused"
                                         : std::string("10 15 16 20 35 40 70 85").find(code) != std::string::npos
                                             ? "rejected"
                                             : "accepted";
    EXPECT_EQ(rc["outcome"], expected_outcome) << code;
    ++codes;
  }
  EXPECT_EQ(codes, 24u);
  for (const char* unknown : {"99", "0 ", "  ", "75", "\0\0"}) EXPECT_EQ(VORNAX21_return_code_text(unknown), nullptr);
  EXPECT_EQ(VORNAX21_return_code_text(nullptr), nullptr);
  // Only two characters are read: the code need not be NUL-terminated.
  const char record_bytes[] = {'4', '0', 'x'};
  EXPECT_STREQ(VORNAX21_return_code_text(record_bytes), "start_date greater than end_date");
}

// The other blocks are real, so the null record alone must bring the result, for the single call
// and the batch.
TEST(Misuse, NullRecordsGiveTheNamedResult) {
  VORNAX21_VersionBlock version{};
  VORNAX21_AdjustmentBlock adjustment{};
  EXPECT_EQ(VORNAX21(nullptr, &version, &adjustment), VORNAX21_MISUSE);
  EXPECT_EQ(VORNAX21_batch(nullptr, 1, 500, &version, &adjustment), VORNAX21_MISUSE);
}

}  // namespace
