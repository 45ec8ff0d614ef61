// Runs VORNAX21 once on every request of a corpus and prints nothing: the
// program to count instructions per call with callgrind (see README.md).
// With a file argument the requests are the 541-byte cases of that file
// (CalcRecord, VersionBlock, AdjustmentBlock), else the generated mixed corpus.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "corpus.hpp"

int main(int argc, char** argv) {
  using vornax21::Request;
  std::vector<vornax21::bench::Sample> requests;
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    constexpr std::size_t kCase = sizeof(Request::calc) + sizeof(Request::version) + sizeof(Request::adjustment);
    if (!in.eof() && !in.good()) {
      std::fprintf(stderr, "call_mix: cannot read %s\n", argv[1]);
      return 1;
    }
    requests.resize(bytes.size() / kCase);
    for (std::size_t k = 0; k < requests.size(); ++k) {
      const char* c = &bytes[k * kCase];
      std::memcpy(&requests[k].calc, c, sizeof(Request::calc));
      std::memcpy(&requests[k].version, c + sizeof(Request::calc), sizeof(Request::version));
      std::memcpy(&requests[k].adjustment, c + sizeof(Request::calc) + sizeof(Request::version),
                  sizeof(Request::adjustment));
    }
  } else {
    requests = vornax21::bench::generate(nullptr, 10000);
  }
  for (auto& r : requests) r.calculate();
  std::printf("%zu calls\n", requests.size());
  return 0;
}
