// The other side of a parallel run: batch --library runs another library's
// VORNAX21 over the same requests (on one thread unless --jobs is given), and
// batch --html writes the run's page.
#include <gtest/gtest.h>

#include "trace/amounts.hpp"
#include "codec/json_codec.hpp"
#include "tool_support.hpp"

namespace {

using vornax21::json_codec::Json;
namespace tt = vornax21::tool_testing;
namespace calc = vornax21::layout::calc_record;

constexpr std::size_t kRecord = sizeof(VORNAX21_CalcRecord);
constexpr std::size_t kRequests = 2000;

// The first kRequests conformance requests, back to back.
std::string requests() {
  std::string out;
  const auto vectors = tt::conformance_vectors();
  for (std::size_t k = 0; k < kRequests; ++k) out += tt::record_bytes(vectors[k].sent.calc);
  return out;
}

std::string field(const std::string& file, std::size_t index, const vornax21::Field& f) {
  return file.substr(index * kRecord + f.offset, f.width);
}

TEST(ParallelRun, BatchRunsAnotherLibrarysRoutineOnOneThread) {
  const tt::ScratchDir dir("parallel-library");
  const std::string in = requests();
  tt::write_file(dir / "requests.bin", in);
  // Chunks of 16 records: on several threads, calls would overlap.
  const tt::Run old_run = tt::run_cli(
      dir.path(), "batch requests.bin old.bin --factor 1.0000 --chunk-records 16 -q --library '" OLD_ROUTINE "'");
  ASSERT_EQ(old_run.status, 0) << old_run.err;
  const std::string old_results = tt::read_file(dir / "old.bin");
  ASSERT_EQ(old_results.size(), in.size());
  for (std::size_t k = 0; k < kRequests; ++k) {
    ASSERT_EQ(field(old_results, k, calc::return_code), "00") << "record " << k + 1 << ": calls overlapped";
    ASSERT_EQ(field(old_results, k, calc::total_amount), "000000001");
    ASSERT_EQ(field(old_results, k, calc::type_code), field(in, k, calc::type_code));
  }

  // Another build of this library, loaded the same way, gives this library's bytes.
  ASSERT_EQ(tt::run_cli(dir.path(), "batch requests.bin new.bin --factor 1.0000 -q").status, 0);
  const tt::Run module_run =
      tt::run_cli(dir.path(), "batch requests.bin module.bin --factor 1.0000 -q -j 4 --library '" THIS_MODULE "'");
  ASSERT_EQ(module_run.status, 0) << module_run.err;
  EXPECT_EQ(tt::read_file(dir / "module.bin"), tt::read_file(dir / "new.bin"));

  // The two sides of the run compared.
  const tt::Run compared = tt::run_cli(dir.path(), "compare --json old.bin new.bin");
  ASSERT_EQ(compared.status, 1) << compared.err;
  const Json report = Json::parse(compared.out);
  EXPECT_EQ(report["records"], kRequests);
  EXPECT_EQ(report["inputs_differ"], 0);
  EXPECT_GT(report["fields"]["return_code"].get<int>(), 0);

  // JSON Lines go through the other routine as well, each with its own factor.
  tt::write_file(dir / "requests.jsonl", R"({"type_code": "329", "adjustment_factor": "1.0000"})" "\n");
  const tt::Run lines =
      tt::run_cli(dir.path(), "batch --jsonl requests.jsonl results.jsonl -q --library '" OLD_ROUTINE "'");
  ASSERT_EQ(lines.status, 0) << lines.err;
  const Json result = Json::parse(tt::read_file(dir / "results.jsonl"));
  EXPECT_EQ(result["total_amount"], "0.01");
  EXPECT_EQ(result["version_id"], "OLD0001");
}

TEST(ParallelRun, BatchRefusesALibraryItCannotUse) {
  const tt::ScratchDir dir("parallel-refused");
  tt::write_file(dir / "requests.bin", requests().substr(0, kRecord));
  tt::write_file(dir / "text.so", "not a library");
  for (const auto& [library, message] :
       {std::pair{std::string("text.so"), std::string("text.so: cannot load the library: ")},
        std::pair{std::string(NO_ENTRY), std::string(NO_ENTRY) + ": the library exports no VORNAX21"}}) {
    const tt::Run run = tt::run_cli(dir.path(), "batch requests.bin out.bin --factor 1.0000 --library '" + library + "'");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
  }
}

// The page of a batch run carries the summary's counts per return code and
// the sums of the amount fields.
TEST(ParallelRun, BatchPageHoldsTheRunsFigures) {
  const tt::ScratchDir dir("parallel-page");
  tt::write_file(dir / "requests.bin", requests());
  const tt::Run run =
      tt::run_cli(dir.path(), "batch requests.bin results.bin --factor 1.0000 -q --summary summary.json --html run.html");
  ASSERT_EQ(run.status, 0) << run.err;
  const Json summary = Json::parse(tt::read_file(dir / "summary.json"));
  const std::string page = tt::read_file(dir / "run.html");
  ASSERT_GT(summary["return_codes"].size(), 10u);
  for (const Json& code : summary["return_codes"]) {
    const std::string bar = "<g class=\"bar\" data-count=\"" + std::to_string(code["records"].get<int>()) +
                            "\" data-code=\"" + code["return_code"].get<std::string>() + "\">";
    EXPECT_NE(page.find(bar), std::string::npos) << bar;
  }
  // total_amount over all records is the sum of its sums per return code.
  vornax21::decimal::wide cents = 0;
  for (const Json& code : summary["return_codes"]) {
    const std::string amount = code["total_amount"];
    cents += std::stoll(amount.substr(0, amount.size() - 3) + amount.substr(amount.size() - 2));
  }
  const std::string row = "<tr data-field=\"total_amount\"><td class=\"v\">total_amount</td>"
                          "<td class=\"n v\" data-key=\"sum\">" +
                          vornax21::decimal::to_string({cents, calc::total_amount.scale}) + "</td>";
  EXPECT_NE(page.find(row), std::string::npos) << row;
  EXPECT_NE(page.find("<td class=\"n\" data-value=\"" + std::to_string(kRequests) + "\">"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

}  // namespace
