// Runs VORNAX21 once on every request of a corpus and prints the number of
// calls: the program to count instructions per call with callgrind (see
// README.md). With a file argument the requests are the 541-byte cases of
// that file (CalcRecord, VersionBlock, AdjustmentBlock), else the generated
// mixed corpus.
//
//   vornax21_call_mix --write FILE COUNT   writes COUNT requests of the mixed
//   corpus to FILE instead, each CalcRecord followed by a newline, as input
//   for `vornax21 batch`.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.hpp"

namespace {

int write_records(const char* path, std::size_t count) {
  const std::vector<vornax21::bench::Sample> requests = vornax21::bench::generate(nullptr, count);
  const std::string temporary = std::string(path) + ".partial";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  bool ok = out != nullptr;
  for (std::size_t k = 0; ok && k < requests.size(); ++k)
    ok = std::fwrite(&requests[k].calc, sizeof requests[k].calc, 1, out) == 1 && std::fputc('\n', out) != EOF;
  if (out != nullptr) ok = std::fclose(out) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path) != 0) {
    std::fprintf(stderr, "call_mix: cannot write %s\n", path);
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using vornax21::Request;
  if (argc == 4 && std::string_view(argv[1]) == "--write") return write_records(argv[2], std::stoul(argv[3]));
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
