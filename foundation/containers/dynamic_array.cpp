/*
 * Storage code shared by all DynamicArray instantiations, working on untyped pointers and byte
 * sizes. The template passes its fields in and stores the returned pointer back; the top bit of
 * capacity decides between copying out of a borrowed buffer and reallocating an owned one.
 */
#include "foundation/containers/dynamic_array.h"

#include <cstring>

#include "foundation/reporting/report.h"

static_assert(sizeof(DynamicArray<int>) == 4 * sizeof(uintptr_t), "an empty array is four zero words");

void ZeroFourWords(void* words) { std::memset(words, 0, 4 * sizeof(uintptr_t)); }

bool ReserveDynamicArrayStorage(void** data, MemoryTag tag, size_t size, size_t* capacity, size_t count,
                                size_t elementSize, size_t alignment) {
  // The division catches a wrapping product: with 64-bit sizes, 2^60 elements of 16 bytes would
  // multiply to 0 bytes.
  if (count > kDynamicArrayCapacityMask || (elementSize != 0 && count > SIZE_MAX / elementSize)) {
    ENGINE_ERROR("DynamicArray: %zu elements of %zu bytes do not fit in memory", count, elementSize);
    return false;
  }
  size_t bytes = count * elementSize;
  if ((*capacity & kDynamicArrayNotOwned) != 0) {
    void* own = AllocateTagged(bytes, alignment, tag, 0, __FILE__, __LINE__);
    if (own == nullptr) return false;
    // The borrowed buffer is only read; storing the plain count in capacity below then marks the
    // array as owner.
    if (size != 0) std::memcpy(own, *data, size * elementSize);
    *data = own;
  } else {
    // A failed reallocation keeps the old block valid: keep it, with its capacity, rather than
    // losing the elements behind a null pointer.
    void* grown = ReallocateTagged(*data, bytes, alignment, tag, 0, __FILE__, __LINE__);
    if (grown == nullptr) return false;
    *data = grown;
  }
  *capacity = count;
  return true;
}

void FreeDynamicArrayStorage(void** data, MemoryTag tag, size_t capacity) {
  if ((capacity & kDynamicArrayNotOwned) != 0) return;
  FreeTagged(*data, tag);
  *data = nullptr;
}
