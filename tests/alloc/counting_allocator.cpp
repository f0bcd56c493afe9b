/*
 * Replaces the global operator new and delete with versions that keep running totals in atomics
 * shared by all threads. Each form of new ends in `allocate`, which may fail on request and
 * otherwise counts the block it got; each form of delete ends in `release`, which uncounts the
 * block and frees it. The query functions read the same totals.
 */
#include "tests/alloc/counting_allocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace ds::alloc {
namespace {

// Zero-initialised before any constructor runs, so allocations made while
// other globals are built are counted too.
std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<std::size_t> g_count{0};
// Allocations to go before the one that fails; negative: none fails.
std::atomic<long long> g_fail_in{-1};

#if defined(_WIN32)
std::size_t usable_size(void* block) {
  return _msize(block);
}
// Windows' C runtime has no aligned_alloc, and _aligned_malloc's blocks need
// a free of their own: alignments above the default (which nothing the tests
// link asks for) fail there.
void* aligned_block(std::size_t, std::size_t) {
  return nullptr;
}
#else
std::size_t usable_size(void* block) {
  return malloc_usable_size(block);
}
void* aligned_block(std::size_t size, std::size_t alignment) {
  // `std::aligned_alloc` wants a size that is a multiple of the alignment, so 100 bytes at
  // alignment 64 become 128.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
#endif

void count_allocation(void* block) {
  // The C library is asked for the size here and again in `count_free`, so both move the total by
  // the same amount and no size has to be stored with the block.
  std::size_t size = usable_size(block);
  std::size_t now = g_current.fetch_add(size) + size;
  g_count.fetch_add(1, std::memory_order_relaxed);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads `peak`, so the loop ends once this total is stored or another thread
  // has stored one at least as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void count_free(void* block) {
  if (block != nullptr) g_current.fetch_sub(usable_size(block));
}

void* allocate(std::size_t size, std::size_t alignment) {
  // `fetch_sub` gives the value before the subtraction: armed with 2, three allocations see 2, 1
  // and 0, and the third fails. That leaves -1, which disarms the counter by itself.
  if (g_fail_in.load(std::memory_order_relaxed) >= 0 && g_fail_in.fetch_sub(1) == 0) {
    return nullptr;
  }
  // `malloc(0)` may return null, which the callers would take for running out of memory.
  if (size == 0) size = 1;
  void* block = alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? std::malloc(size)
                                                              : aligned_block(size, alignment);
  if (block != nullptr) count_allocation(block);
  return block;
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
  void* block = allocate(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void release(void* block) {
  // Uncounting comes first because it reads the size of a block that must still be allocated.
  count_free(block);
  std::free(block);
}

}  // namespace

std::size_t current_bytes() {
  return g_current.load();
}
std::size_t peak_bytes() {
  return g_peak.load();
}
void reset_peak() {
  g_peak.store(g_current.load());
}
std::size_t allocation_count() {
  return g_count.load();
}
void fail_allocation(std::size_t n) {
  g_fail_in.store(static_cast<long long>(n));
}
void fail_none() {
  g_fail_in.store(-1);
}

}  // namespace ds::alloc

using ds::alloc::allocate;
using ds::alloc::allocate_or_throw;
using ds::alloc::release;

// Alignment 0 stands for no special request and leads to plain `malloc`.
void* operator new(std::size_t size) {
  return allocate_or_throw(size, 0);
}
void* operator new[](std::size_t size) {
  return allocate_or_throw(size, 0);
}
// Calls `allocate` directly, since an exception leaving a `noexcept` function would end the
// program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept {
  release(block);
}
void operator delete[](void* block) noexcept {
  release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  release(block);
}
// The alignment can be ignored, as `free` also takes blocks from `std::aligned_alloc`.
void operator delete(void* block, std::align_val_t) noexcept {
  release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  release(block);
}
// The nothrow forms of delete run when a constructor throws inside a nothrow new expression, so
// they must uncount the block too.
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  release(block);
}
