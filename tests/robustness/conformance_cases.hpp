// The requests of the conformance vectors, as the robustness tests feed them
// to the library: each case's three records as a host sends them.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "vornax21.hpp"

namespace vornax21::testing {

inline std::vector<Request> conformance_requests() {
  const std::string path = std::string(VORNAX21_CONFORMANCE_DIR) + "/cases.bin";
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.empty()) throw std::runtime_error("cannot read " + path);
  constexpr std::size_t kCalc = sizeof(VORNAX21_CalcRecord), kVersion = sizeof(VORNAX21_VersionBlock);
  constexpr std::size_t kCase = kCalc + kVersion + sizeof(VORNAX21_AdjustmentBlock);
  std::vector<Request> requests(bytes.size() / kCase);
  for (std::size_t k = 0; k < requests.size(); ++k) {
    const char* c = bytes.data() + k * kCase;
    std::memcpy(&requests[k].calc, c, kCalc);
    std::memcpy(&requests[k].version, c + kCalc, kVersion);
    std::memcpy(&requests[k].adjustment, c + kCalc + kVersion, sizeof(VORNAX21_AdjustmentBlock));
  }
  return requests;
}

// Two requests hold the same bytes in all three records.
inline bool same_bytes(const Request& a, const Request& b) {
  return std::memcmp(&a.calc, &b.calc, sizeof a.calc) == 0 &&
         std::memcmp(&a.version, &b.version, sizeof a.version) == 0 &&
         std::memcmp(&a.adjustment, &b.adjustment, sizeof a.adjustment) == 0;
}

}  // namespace vornax21::testing
