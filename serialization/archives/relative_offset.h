// The self-relative reference of relocatable records: a signed 32-bit distance from the field's own
// address to its target, 0 for null. Records holding them can be copied, stored and mapped as one
// block and used in place. On a 64-bit machine two blocks can lie further apart than 32 bits reach;
// Set refuses such a target (reported) instead of storing a wrapped distance.
#pragma once

#include <cstdint>

struct RelativeOffset {
  int32_t offset;

  bool IsNull() const { return offset == 0; }
  // The target, null when the field is null.
  template <class T>
  T* Get() const {
    if (offset == 0) return nullptr;
    // The target lies outside this field, in the blob around it: the address is computed as a
    // number, so that the optimiser does not take the field's own four bytes as the target's bounds.
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(this) + static_cast<uintptr_t>(static_cast<intptr_t>(offset)));
  }
  // Points the field at target (null clears it). False, reported, with the field cleared when the
  // target is 2 GiB or more away, or is the field itself (a distance of 0 would read as null).
  bool Set(const void* target);
  void Clear() { offset = 0; }
};
static_assert(sizeof(RelativeOffset) == 4);
