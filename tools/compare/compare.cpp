// compare: the records of EXPECTED and ACTUAL pair by pair, in one pass and
// in constant memory. A pair that is byte for byte the same is identical; a
// pair whose request bytes differ is not from the same request and is only
// counted; every other pair is compared result field by result field.
#include "compare/compare.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec/json_codec.hpp"
#include "compare/layout.hpp"
#include "compare/report.hpp"
#include "compare/tally.hpp"
#include "io/files.hpp"
#include "io/records.hpp"
#include "report/report.hpp"

namespace vornax21::compare {

namespace {

// The --json document as nlohmann-json's dump(2) would give it, written
// piece by piece: the report's head, then each example as it is made.
class JsonReport {
 public:
  JsonReport(io::Output& out, const Json& head) : out_(out) {
    std::string text = dumped(head, 2);
    text.resize(text.size() - 2);  // its closing "\n}"
    out_.write(text + (head.empty() ? "" : ",") + "\n  \"examples\": [");
  }
  void example(const Json& e) {
    std::string text = (examples_++ == 0 ? "\n    " : ",\n    ");
    for (const char c : dumped(e, 2)) {
      text.push_back(c);
      // A dump holds newlines only between its values, never in a string.
      if (c == '\n') text.append("    ");
    }
    out_.write(text);
  }
  void end() { out_.write(examples_ == 0 ? "]\n}\n" : "\n  ]\n}\n"); }

 private:
  // A name that is not UTF-8 is shown with U+FFFD in its place.
  static std::string dumped(const Json& j, int indent) { return j.dump(indent, ' ', false, Json::error_handler_t::replace); }
  io::Output& out_;
  std::size_t examples_ = 0;
};

// A file's next chunk of records, checked against its framing; the number
// of records, fewer than `per_chunk` only at the end.
std::size_t next_chunk(io::RecordInput& input, std::size_t chunk, std::size_t per_chunk, std::vector<char>& buffer) {
  const std::size_t n = input.fetch(chunk, per_chunk, buffer.data());
  input.check(buffer.data(), std::uint64_t{chunk} * per_chunk, n);
  return n;
}

}  // namespace

bool run(const Options& o) {
  if (o.expected == "-" && o.actual == "-") throw io::RunError("EXPECTED and ACTUAL cannot both be standard input");
  CompareLayout layout = CompareLayout::from_library();
  for (const std::string& t : o.tolerances) {
    try {
      layout.add_tolerance(t);
    } catch (const std::invalid_argument& e) {
      throw io::RunError(e.what());
    }
  }
  std::optional<VORNAX21_AdjustmentBlock> adjustment;
  if (o.factor) adjustment = json_codec::adjustment_from_factor(*o.factor, "--factor");
  for (const std::string* output : {&o.html, &o.differences}) {
    if (output->empty()) continue;
    if (*output == "-")
      throw io::RunError((output == &o.html ? "--html" : "--differences") +
                     std::string(" -: the report goes to standard output; give a file"));
    io::refuse_same_file(o.expected, *output);
    io::refuse_same_file(o.actual, *output);
  }
  // The text or JSON report goes to standard output, which must not be an input.
  io::refuse_same_file(o.expected, "-");
  io::refuse_same_file(o.actual, "-");
  if (!o.html.empty() && !o.differences.empty() && io::same_output(o.html, o.differences))
    throw io::RunError(o.html + ": --html and --differences name the same file; give two");

  io::RecordInput expected(o.expected, o.framing);
  io::RecordInput actual(o.actual, o.framing);
  // Every output is created before the first record is read.
  std::optional<io::Output> differences, page;
  if (!o.differences.empty()) differences.emplace(o.differences);
  if (!o.html.empty()) page.emplace(o.html);
  io::Output out("-");
  Tally tally(layout, o.examples, [&](const Example& e) {
    if (differences) differences->write(tally.example_json(e).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
  });

  const std::size_t per_chunk = o.chunk_records, se = expected.stride(), sa = actual.stride();
  std::vector<char> e(per_chunk * se), a(per_chunk * sa);
  for (std::size_t chunk = 0;; ++chunk) {
    const std::size_t ne = next_chunk(expected, chunk, per_chunk, e), na = next_chunk(actual, chunk, per_chunk, a);
    const std::size_t common = std::min(ne, na);
    const std::uint64_t index = std::uint64_t{chunk} * per_chunk;
    if (se == sa && std::memcmp(e.data(), a.data(), common * se) == 0) {
      tally.identical(e.data(), se, common);
    } else {
      for (std::size_t k = 0; k < common; ++k)
        tally.pair(e.data() + k * se, a.data() + k * sa, index + k, (index + k) * se, (index + k) * sa);
    }
    if (ne == per_chunk && na == per_chunk) continue;
    // A file ends here (a chunk comes short only at the end): the rest of
    // the other is read through, for its count and its framing.
    tally.extra(ne - common, na - common);
    if (ne != na && std::max(ne, na) == per_chunk) {
      const bool expected_longer = ne > na;
      io::RecordInput& longer = expected_longer ? expected : actual;
      std::vector<char>& buffer = expected_longer ? e : a;
      for (std::size_t next = chunk + 1, n = per_chunk; n == per_chunk; ++next) {
        n = next_chunk(longer, next, per_chunk, buffer);
        tally.extra(expected_longer ? n : 0, expected_longer ? 0 : n);
      }
    }
    break;
  }
  expected.finish();
  actual.finish();

  // The reports, each example made and written in turn (with its sheet,
  // when asked for) and then dropped.
  const Json model = report_model(tally, layout, {expected.name(), expected.framing(), expected.records()},
                                  {actual.name(), actual.framing(), actual.records()},
                                  o.explain ? o.factor : std::nullopt);
  if (page) page->write(report::compare_page_head(model));
  std::optional<JsonReport> json;
  if (o.json) json.emplace(out, model["report"]);
  else out.write(render_text(model));
  for (const Example& e : tally.examples()) {
    const Json example = example_model(e, tally, layout, adjustment ? &*adjustment : nullptr);
    if (page) page->write(report::compare_page_example(example, model));
    if (json) json->example(example["json"]);
    else out.write(render_example_text(example, model));
  }
  if (page) page->write(report::compare_page_end());
  if (json) json->end();
  // Every output complete before any goes into place.
  if (differences) differences->finish();
  if (page) page->finish();
  out.finish();
  if (differences) differences->commit();
  if (page) page->commit();
  out.commit();

  const bool agree = tally.inputs_differ() == 0 && tally.extra_expected() == 0 && tally.extra_actual() == 0 &&
                     tally.differing() <= o.max_differing.value_or(0);
  return agree;
}

}  // namespace vornax21::compare
