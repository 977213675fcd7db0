// Counts the calls into the C library's allocator (malloc, calloc, realloc) while counting is on, by
// defining the three entry points over glibc's own. Included by exactly one file of a benchmark
// program that checks its measured code takes nothing from the C heap.
#pragma once

#include <atomic>
#include <cstddef>

namespace c_heap_counter {
inline std::atomic<bool> counting{false};
inline std::atomic<size_t> calls{0};
}  // namespace c_heap_counter

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);
extern "C" void* malloc(size_t size) {
  if (c_heap_counter::counting.load(std::memory_order_relaxed)) c_heap_counter::calls.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  if (c_heap_counter::counting.load(std::memory_order_relaxed)) c_heap_counter::calls.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, size_t size) {
  if (c_heap_counter::counting.load(std::memory_order_relaxed)) c_heap_counter::calls.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}
