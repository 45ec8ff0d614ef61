// The JSON codec alone, as /v1/calc uses it: parse a request, calculate it,
// print the result; microseconds per request on one core, each step apart.
//   codec_bench REQUEST.json
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "codec/json_codec.hpp"

int main(int argc, char** argv) {
  using namespace vornax21;
  using Clock = std::chrono::steady_clock;
  if (argc != 2) {
    std::fprintf(stderr, "usage: codec_bench REQUEST.json\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Request parsed;
  // A file that cannot be opened gives an empty text, which goes to the parser like any other
  // input.
  if (!json_codec::parse_request(text, parsed).ok) {
    std::fprintf(stderr, "codec_bench: %s is refused\n", argv[1]);
    return 1;
  }
  constexpr int kRounds = 100000;
  // Each step adds something from its result here and the sum is printed at the end, so the
  // optimizer cannot drop the timed work as unused.
  std::size_t sink = 0;
  // Mean over the whole loop, not a median: 250,000 us for the 100,000 rounds gives 2.50.
  const auto per_request = [&](auto&& step) {
    step();  // warm
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) step();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRounds;
  };
  const double parse = per_request([&] {
    Request r;
    sink += json_codec::parse_request(text, r).ok;
  });
  const double calculate = per_request([&] {
    // A fresh copy each round keeps parsed as the untouched input; the copy's cost counts in this
    // figure.
    Request r = parsed;
    r.calculate();
    sink += static_cast<unsigned char>(r.calc.return_code[0]);
  });
  // Calculated once outside the clock, so the last step times only building the JSON and dumping
  // it.
  Request done = parsed;
  done.calculate();
  const double print = per_request([&] { sink += json_codec::result_to_json(done.calc, done.version).dump().size(); });
  std::printf("parse %.2f us, calculate %.2f us, print the result %.2f us: %.2f us a request (%zu)\n", parse, calculate,
              print, parse + calculate + print, sink % 10);
  return 0;
}
