/*
 * Adds one to a shared atomic count on each call of an allocator entry point, then forwards the
 * call with its arguments and result unchanged. Callers get the same memory as without the
 * counting.
 */
#include "foundation/tests/memory/allocation_counter.h"

#include <atomic>
#include <cstdint>

// The linker sends every call of these (mangled) entry points here; the real ones keep their names
// with a __real_ prefix.
extern "C" {
// These declarations must stay inside extern "C": the names are already mangled, and C++ linkage
// would mangle them again so that they no longer matched.
void* __real__Z14AllocateTaggedmmijPKci(size_t, size_t, int32_t, uint32_t, const char*, int);
void* __real__Z15AllocateAlignedmimPKci(size_t, int32_t, size_t, const char*, int);
void* __real__Z16ReallocateTaggedPvmmijPKci(void*, size_t, size_t, int32_t, uint32_t, const char*, int);
void* __real__Z20AllocateDefaultLabelm(size_t);
void* __real__Z11OperatorNewm(size_t);
void* __real__Z16OperatorNewArraym(size_t);
}

namespace {
std::atomic<size_t> gCount{0};
// Relaxed order is enough, because the addition is atomic by itself and no other data is published
// through the count.
void Count() { gCount.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

extern "C" {
void* __wrap__Z14AllocateTaggedmmijPKci(size_t size, size_t alignment, int32_t tag, uint32_t flags, const char* file,
                                        int line) {
  // Counted before forwarding, so a request that fails is included too.
  Count();
  return __real__Z14AllocateTaggedmmijPKci(size, alignment, tag, flags, file, line);
}
void* __wrap__Z15AllocateAlignedmimPKci(size_t size, int32_t tag, size_t alignment, const char* file, int line) {
  Count();
  return __real__Z15AllocateAlignedmimPKci(size, tag, alignment, file, line);
}
void* __wrap__Z16ReallocateTaggedPvmmijPKci(void* pointer, size_t size, size_t alignment, int32_t tag, uint32_t flags,
                                            const char* file, int line) {
  Count();
  return __real__Z16ReallocateTaggedPvmmijPKci(pointer, size, alignment, tag, flags, file, line);
}
void* __wrap__Z20AllocateDefaultLabelm(size_t size) {
  Count();
  return __real__Z20AllocateDefaultLabelm(size);
}
void* __wrap__Z11OperatorNewm(size_t size) {
  Count();
  return __real__Z11OperatorNewm(size);
}
void* __wrap__Z16OperatorNewArraym(size_t size) {
  Count();
  return __real__Z16OperatorNewArraym(size);
}
}

// The count only grows and is not reset here, so a caller compares readings taken before and after
// the code it measures.
size_t GetEngineAllocationCount() { return gCount.load(std::memory_order_relaxed); }
