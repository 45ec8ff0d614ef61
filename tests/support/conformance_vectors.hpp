// The conformance vectors for C++ programs: every C++ test, benchmark and
// fuzzer that feeds them to the library reads them through this loader,
// which is the C loader of conformance.h with the cases in vectors.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/conformance.h"
#include "vornax21.hpp"

namespace vornax21::testing {

struct ConformanceVectors {
  std::vector<vornax21_case> cases;          // the records as a host sends them
  std::vector<vornax21_expected> expected;   // the CalcRecord and VersionBlock as the call must leave them

  std::size_t size() const { return cases.size(); }
  // Case k as a vornax21::Request, ready to be calculated.
  Request request(std::size_t k) const {
    Request r;
    std::memcpy(&r.calc, &cases[k].calc, sizeof r.calc);
    std::memcpy(&r.version, &cases[k].version, sizeof r.version);
    std::memcpy(&r.adjustment, &cases[k].adjustment, sizeof r.adjustment);
    return r;
  }
  std::vector<Request> requests() const {
    std::vector<Request> all;
    all.reserve(size());
    for (std::size_t k = 0; k < size(); ++k) all.push_back(request(k));
    return all;
  }
};

// Reads DIR/cases.bin and DIR/expected.bin; throws std::runtime_error when
// they cannot be read or do not hold the same number of whole cases.
inline ConformanceVectors load_conformance_vectors(const std::string& dir) {
  vornax21_vectors raw;
  if (vornax21_vectors_load(&raw, dir.c_str()) != 0) throw std::runtime_error("cannot read the conformance vectors in " + dir);
  ConformanceVectors v;
  v.cases.resize(raw.count);
  v.expected.resize(raw.count);
  for (std::size_t k = 0; k < raw.count; ++k) {
    v.cases[k] = vornax21_vector_case(&raw, k);
    v.expected[k] = vornax21_vector_expected(&raw, k);
  }
  vornax21_vectors_free(&raw);
  return v;
}

// Two requests hold the same bytes in all three records.
inline bool same_bytes(const Request& a, const Request& b) {
  return std::memcmp(&a.calc, &b.calc, sizeof a.calc) == 0 &&
         std::memcmp(&a.version, &b.version, sizeof a.version) == 0 &&
         std::memcmp(&a.adjustment, &b.adjustment, sizeof a.adjustment) == 0;
}

#ifdef VORNAX21_CONFORMANCE_DIR
// The project's own copy, tests/data/conformance, read once per program.
inline const ConformanceVectors& conformance_vectors() {
  static const ConformanceVectors v = load_conformance_vectors(VORNAX21_CONFORMANCE_DIR);
  return v;
}
#endif

}  // namespace vornax21::testing
