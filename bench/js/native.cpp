// The native side of bench/js: writes the mixed bench corpus (1,024
// requests, each as its three records, 541 bytes) to the file named by the
// first argument, and prints as JSON the calls per second of VORNAX21 on
// those records and of VORNAX21_json_calc on their requests as JSON (as
// VORNAX21_json_decode gives them), the median of five rounds each. The
// module's figures come from the same file (bench.mjs).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "vornax21_json.h"

namespace {

using Clock = std::chrono::steady_clock;

// The median calls per second of five rounds of `round`, which makes `calls` calls.
template <class Round>
double calls_per_second(std::size_t calls, Round round) {
  std::vector<double> rates;
  for (int k = 0; k < 5; ++k) {
    const auto start = Clock::now();
    round();
    rates.push_back(static_cast<double>(calls) / std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(rates.begin(), rates.end());
  return rates[2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS.bin\n", argv[0]);
    return 2;
  }
  std::vector<vornax21::bench::Sample> samples = vornax21::bench::generate(nullptr, 1024);
  if (vornax21::bench::check_corpus(samples) != -1) {
    std::fprintf(stderr, "the bench corpus does not calculate as its paths say\n");
    return 1;
  }
  std::FILE* file = std::fopen(argv[1], "wb");
  std::vector<std::string> requests;
  for (const auto& s : samples) {
    if (file == nullptr || std::fwrite(&s.calc, sizeof s.calc, 1, file) != 1 ||
        std::fwrite(&s.version, sizeof s.version, 1, file) != 1 ||
        std::fwrite(&s.adjustment, sizeof s.adjustment, 1, file) != 1) {
      std::perror(argv[1]);
      return 2;
    }
    char* text = nullptr;
    size_t length = 0;
    if (VORNAX21_json_decode(&s.calc, &s.adjustment, 0, &text, &length) != 0) return 1;
    requests.emplace_back(text, length);
    VORNAX21_json_free(text);
  }
  if (std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 2;
  }

  constexpr int kRepeats = 200;
  const double call = calls_per_second(kRepeats * samples.size(), [&] {
    for (int r = 0; r < kRepeats; ++r)
      for (auto& s : samples) VORNAX21(&s.calc, &s.version, &s.adjustment);
  });
  const double calculate = calls_per_second(requests.size(), [&] {
    for (const std::string& request : requests) {
      char* out = nullptr;
      if (VORNAX21_json_calc(request.data(), request.size(), nullptr, 0, &out, nullptr) < 0) std::abort();
      VORNAX21_json_free(out);
    }
  });
  std::printf("{\"requests\": %zu, \"call_per_second\": %.0f, \"calculate_per_second\": %.0f}\n", samples.size(), call,
              calculate);
  return 0;
}
