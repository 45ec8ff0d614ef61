// The calculation allocates nothing: not per call, not per batch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/conformance_vectors.hpp"
#include "support/counting_allocator.hpp"

namespace {

TEST(Allocation, NoHeapAllocationOnAnyPath) {
  std::vector<vornax21::Request> requests = vornax21::testing::conformance_vectors().requests();
  ASSERT_FALSE(requests.empty());
  // Read only after the requests are built, so the vector's own allocations stay out of the
  // difference.
  const std::uint64_t before = vornax21::testing::heap_allocations();
  for (vornax21::Request& r : requests) r.calculate();
  // The stride is a whole Request, so the batch steps from one calc to the next inside the vector.
  VORNAX21_batch(&requests[0].calc, requests.size(), sizeof(vornax21::Request), &requests[0].version,
                 &requests[0].adjustment);
  EXPECT_EQ(vornax21::testing::heap_allocations() - before, 0u);
}

TEST(Allocation, TheCounterSeesAllocations) {
  const std::uint64_t before = vornax21::testing::heap_allocations();
  {
    // Counts once through operator new, and the malloc below once more, giving 2; freeing adds
    // nothing.
    std::vector<int> v(100);
    void* p = std::malloc(64);
    asm volatile("" : : "r"(v.data()), "r"(p) : "memory");  // both allocations happen
    std::free(p);
  }
  EXPECT_EQ(vornax21::testing::heap_allocations() - before, 2u);
}

}  // namespace
