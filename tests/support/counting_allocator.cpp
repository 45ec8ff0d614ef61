/*
 * Replaces the C allocation functions and the global operator new so that each request adds one to
 * a shared atomic counter before glibc serves it. The throwing forms go through allocate, the
 * nothrow forms pass a null result back. Both call glibc's entry directly, not the malloc defined
 * here, which would count the request twice. A request that fails is counted too; releases are
 * not.
 */
#include "support/counting_allocator.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// glibc's own entries; the replacements below count and forward to them, so
// there is still one heap and free() stays glibc's.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
}

namespace {
std::atomic<std::uint64_t> allocations{0};
// Relaxed order keeps the total exact across threads but orders no other memory.
void count() { allocations.fetch_add(1, std::memory_order_relaxed); }

void* allocate(std::size_t size) {
  count();
  // operator new must not return null for size 0, as malloc may.
  if (void* p = __libc_malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

std::uint64_t vornax21::testing::heap_allocations() { return allocations.load(std::memory_order_relaxed); }

extern "C" {
void* malloc(std::size_t size) {
  count();
  return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
  count();
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
  count();
  return __libc_realloc(p, size);
}
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { count(); return __libc_malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { count(); return __libc_malloc(size == 0 ? 1 : size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
