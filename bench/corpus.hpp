// A fixed, deterministic set of requests for the benchmarks: every path of
// the calculation, in the proportions a billing host sends them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "vornax21.hpp"

namespace vornax21::bench {

// One kind of request and the return codes it may get.
struct Path {
  std::string_view name;
  int weight;               // requests of this path per 100 in the mixed corpus
  std::string_view codes;   // the codes it may get, separated by spaces
};

// A request and the path it was made for.
struct Sample : Request {
  const Path* path = nullptr;
};

// split-rate, low-count, the four entry variants and the rejections.
std::span<const Path> paths();

// `count` requests of one path, or of the mixed corpus when path is null.
// The same arguments always give the same bytes.
std::vector<Sample> generate(const Path* path, std::size_t count, unsigned seed = 1);

// Runs every request once and checks that it gets one of its path's codes
// and that a second call in place gives the same bytes, so the benchmarks
// may call VORNAX21 on the same records over and over. Returns the first
// request that does not, or -1.
long check_corpus(std::span<Sample> samples);

}  // namespace vornax21::bench
