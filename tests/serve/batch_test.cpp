// The batch stream apart from the network: however the body arrives, in one
// piece or byte by byte, the results are the same; and the spool gives back
// what it was given, in order, across memory and its file.
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "serve/batch.hpp"
#include "serve/spool.hpp"

namespace vornax21::serve {
namespace {

// The response a body gets when it arrives in pieces of the sizes `next` gives.
template <class Sizes>
std::string stream(const BatchPlan& plan, const Limits& limits, const std::string& body, Sizes next,
                   std::optional<std::uint64_t> length = std::nullopt, std::optional<Json>* failure = nullptr) {
  BatchSplitter splitter(plan, limits, length);
  std::string out;
  const auto drain = [&] {
    while (splitter.ready()) {
      Chunk chunk = splitter.take();
      calculate_chunk(plan, limits, chunk);
      out += chunk.out;
      if (chunk.failure && failure != nullptr && !*failure) *failure = chunk.failure;
    }
  };
  std::size_t at = 0;
  while (at < body.size()) {
    const std::span<char> room = splitter.room();
    const std::size_t n = std::min({room.size(), body.size() - at, next()});
    std::memcpy(room.data(), body.data() + at, n);
    splitter.commit(n);
    at += n;
    if (next() % 3 == 0) splitter.flush();  // the client paused
    drain();
  }
  splitter.end();
  drain();
  EXPECT_TRUE(splitter.done());
  return out;
}

std::string request_line(const std::string& type_code, const std::string& amount) {
  return "{\"type_code\":\"" + type_code + "\",\"line_table\":[{\"line_code\":\"L1\",\"line_count\":3,"
         "\"line_unit_amount\":\"" + amount + "\"}],\"adjustment_factor\":\"1.0000\"}";
}

TEST(BatchSplitter, JsonLinesGiveTheSameResultsHoweverTheBodyArrives) {
  BatchPlan plan;
  plan.kind = BatchKind::lines;
  Limits limits;
  limits.max_line = 200;
  std::string body;
  for (int i = 0; i < 3000; ++i) {
    switch (i % 7) {
      case 0: body += "\n"; break;                                   // blank
      case 1: body += std::string(300, 'x') + "\n"; break;           // over the cap
      case 2: body += "{\"type_code\": 3}\r\n"; break;               // refused
      case 3: {                                                      // exactly the cap, then CRLF
        std::string line = request_line("329", "1.00");
        body += line + std::string(limits.max_line - line.size(), ' ') + "\r\n";
        break;
      }
      default: body += request_line("329", std::to_string(i) + ".25") + "\n";
    }
  }
  body += request_line("330", "1.00");  // no newline at the end
  const std::string whole = stream(plan, limits, body, [] { return std::size_t{1} << 30; });
  std::mt19937 random(7);
  const std::string pieces = stream(plan, limits, body, [&] { return std::size_t{1} + random() % 700; });
  const std::string bytes = stream(plan, limits, body, [] { return std::size_t{1}; });
  EXPECT_EQ(pieces, whole);
  EXPECT_EQ(bytes, whole);
  // One answer a line that is not blank (3001 lines, 429 of them blank),
  // errors numbered by the lines of the body.
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 3001 - 429);
  EXPECT_NE(whole.find("{\"line\":2,\"error\":\"too_large\",\"field\":null,"), std::string::npos);  // the first over the cap
  EXPECT_NE(whole.find("{\"line\":2998,\"error\":\"too_large\""), std::string::npos);               // the last
}

TEST(BatchSplitter, RecordsGiveTheSameBytesHoweverTheBodyArrives) {
  BatchPlan plan;
  plan.kind = BatchKind::records;
  std::memset(&plan.adjustment, ' ', sizeof plan.adjustment);
  std::memcpy(plan.adjustment.adjustment_factor, "010000", 6);
  Request request;
  ASSERT_TRUE(json_codec::parse_request(request_line("329", "12.50"), request).ok);
  const std::string record(reinterpret_cast<const char*>(&request.calc), sizeof request.calc);
  for (const std::string_view separator : {"", "\n", "\r\n"}) {
    SCOPED_TRACE(separator.size());
    std::string body;
    for (int i = 0; i < 2500; ++i) body += record + std::string(separator);
    std::mt19937 random(11);
    const std::string whole = stream(plan, Limits{}, body, [] { return std::size_t{1} << 30; }, body.size());
    const std::string pieces = stream(plan, Limits{}, body, [&] { return std::size_t{1} + random() % 5000; });
    EXPECT_EQ(whole.size(), body.size());
    EXPECT_EQ(pieces, whole);
    request.calculate();
    EXPECT_EQ(whole.substr(0, 500), std::string(reinterpret_cast<const char*>(&request.calc), 500));
  }
}

TEST(BatchSplitter, RecordsThatStopFittingEndTheStream) {
  BatchPlan plan;
  plan.kind = BatchKind::records;
  std::memset(&plan.adjustment, ' ', sizeof plan.adjustment);
  std::memcpy(plan.adjustment.adjustment_factor, "010000", 6);
  const std::string record(500, ' ');
  struct Row {
    const char* name;
    std::string body;
    std::size_t out;
    Json record;
  };
  const Row rows[] = {
      {"short last record", std::string(3000 * 500 + 20, ' '), 3000 * 500, 3001},
      {"a wrong separator", [&] {
         std::string b;
         for (int i = 0; i < 3000; ++i) b += record + (i == 2100 ? "x" : "\n");
         return b;
       }(), 2100 * 501, 2101},
      {"no framing fits", std::string(777, ' '), 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<Json> failure;
    const std::string out = stream(plan, Limits{}, row.body, [] { return std::size_t{4096}; }, std::nullopt, &failure);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ((*failure)["error"], "bad_records");
    EXPECT_EQ(failure->value("record", Json(nullptr)), row.record) << failure->dump();
    EXPECT_EQ(out.size(), row.out);
  }
}

TEST(OutputSpool, GivesBackEverythingInOrderAcrossMemoryAndItsFile) {
  std::atomic<std::int64_t> file_bytes{0};  // what the spools of all requests hold in files
  OutputSpool spool(1000, file_bytes);
  spool.allow_file();
  std::string pushed, taken;
  std::mt19937 random(3);
  for (int round = 0; round < 400; ++round) {
    std::string piece(1 + random() % 700, static_cast<char>('a' + round % 26));
    pushed += piece;
    spool.push(std::move(piece));
    // The writer takes less than arrives for a while, then catches up.
    if (round % 5 == 0 || round > 300)
      while (!spool.empty() && (round > 300 || random() % 2 == 0)) taken += spool.next(256);
    ASSERT_LE(static_cast<std::uint64_t>(file_bytes.load()), spool.waiting());
  }
  while (!spool.empty()) taken += spool.next(256);
  EXPECT_EQ(spool.waiting(), 0u);
  EXPECT_EQ(taken, pushed);
  EXPECT_EQ(file_bytes.load(), 0);
  {
    // A spool that goes with bytes in its file gives them back too.
    OutputSpool dropped(10, file_bytes);
    dropped.allow_file();
    dropped.push(std::string(100, 'x'));
    dropped.push(std::string(100, 'y'));
    EXPECT_EQ(file_bytes.load(), 200);
  }
  EXPECT_EQ(file_bytes.load(), 0);
}

}  // namespace
}  // namespace vornax21::serve
