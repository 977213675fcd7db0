// A pointer list of one pass or walk, from the thread's temporary memory (label 1), freed with the
// scope.
#pragma once

#include "foundation/containers/dynamic_array.h"

template <typename T>
struct TemporaryPointerList {
  TemporaryPointerList() { items.tag = kMemoryTagThreadTemp; }
  ~TemporaryPointerList() { items.FreeStorage(); }
  TemporaryPointerList(const TemporaryPointerList&) = delete;
  TemporaryPointerList& operator=(const TemporaryPointerList&) = delete;
  DynamicArray<T*> items;
};
