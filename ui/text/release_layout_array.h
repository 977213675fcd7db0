// Empties a layout array for good: an owned buffer is freed, a borrowed view is forgotten (not
// freed), so the array neither frees nor writes through it again.
#pragma once

#include "foundation/containers/dynamic_array.h"

template <class T>
void ReleaseLayoutArray(DynamicArray<T>& array) {
  array.size = 0;
  if (array.OwnsBuffer()) array.FreeStorage();
  array.data = nullptr;
  array.capacity = 0;
}
