// A process-wide count of heap allocations: linking vornax21_counting_allocator
// routes malloc, calloc, realloc and every operator new through a counter.
// Not for sanitizer builds, whose run-times own the allocator.
#pragma once

#include <cstdint>

namespace vornax21::testing {

// Allocations made by any thread since the process started.
std::uint64_t heap_allocations();

}  // namespace vornax21::testing
