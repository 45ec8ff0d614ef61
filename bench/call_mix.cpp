// Runs VORNAX21 once on every request of a corpus and prints the number of
// calls: the program to count instructions and branches per call with
// callgrind (bench/callgrind.sh).
//
//   vornax21_call_mix [--path NAME] [COUNT]   COUNT requests (default 10,000)
//                                             of the mixed corpus, or of one path
//   vornax21_call_mix --conformance DIR       the conformance cases of DIR
//   vornax21_call_mix --general ...           the same through the general path alone
//   vornax21_call_mix --write FILE COUNT      writes COUNT requests of the mixed
//                                             corpus to FILE instead, each CalcRecord
//                                             followed by a newline, as input for
//                                             `vornax21 batch`
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.hpp"
#include "driver/paths.hpp"
#include "support/conformance_vectors.hpp"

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

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: vornax21_call_mix [--general] [--path NAME | --conformance DIR] [COUNT]\n"
               "       vornax21_call_mix --write FILE COUNT\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--write") return write_records(argv[2], std::strtoul(argv[3], nullptr, 10));
  bool general = false;
  const vornax21::bench::Path* path = nullptr;
  const char* conformance = nullptr;
  std::size_t count = 10000;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--general") {
      general = true;
    } else if (args[i] == "--path" && i + 1 < args.size()) {
      for (const vornax21::bench::Path& p : vornax21::bench::paths())
        if (p.name == args[i + 1]) path = &p;
      if (path == nullptr) usage();
      ++i;
    } else if (args[i] == "--conformance" && i + 1 < args.size()) {
      conformance = argv[++i + 1];
    } else if (!args[i].empty() && args[i][0] != '-') {
      count = std::strtoul(argv[i + 1], nullptr, 10);
    } else {
      usage();
    }
  }
  std::vector<vornax21::Request> requests;
  if (conformance != nullptr) {
    requests = vornax21::testing::load_conformance_vectors(conformance).requests();
  } else {
    for (vornax21::bench::Sample& s : vornax21::bench::generate(path, count)) requests.push_back(s);
  }
  for (vornax21::Request& r : requests) {
    if (general) {
      vornax21::driver::stamp_version(reinterpret_cast<unsigned char*>(&r.version));
      vornax21::driver::calculate_general(reinterpret_cast<unsigned char*>(&r.calc),
                                          reinterpret_cast<const unsigned char*>(&r.adjustment));
    } else {
      r.calculate();
    }
  }
  std::printf("%zu calls\n", requests.size());
  return 0;
}
