// Growth of the mesh's record pools (tiles, links, point links): capacity doubles from 4 through
// NavigationReallocate, the new records are chained by index in their Next field, and the free head
// becomes the old capacity. On failure the pool stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "navigation/core/navigation_memory.h"

template <typename Record, typename InitRecord>
bool GrowNavigationPool(Record*& records, int32_t& capacity, int32_t& freeHead, int64_t maxCapacity,
                        InitRecord initRecord) {
  const int64_t grown = capacity == 0 ? 4 : static_cast<int64_t>(capacity) * 2;
  if (grown > maxCapacity) return false;
  void* block = NavigationReallocate(records, sizeof(Record) * static_cast<size_t>(grown));
  if (block == nullptr) return false;
  records = static_cast<Record*>(block);
  const int32_t newCapacity = static_cast<int32_t>(grown);
  for (int32_t i = capacity; i < newCapacity; ++i) {
    records[i] = Record{};
    initRecord(records[i]);
    records[i].Next = i + 1 < newCapacity ? i + 1 : -1;
  }
  freeHead = capacity;
  capacity = newCapacity;
  return true;
}

// Takes the free head (growing first when there is none); -1 when no record can be had.
template <typename Record, typename InitRecord>
int32_t TakeNavigationPoolRecord(Record*& records, int32_t& capacity, int32_t& freeHead, int64_t maxCapacity,
                                 InitRecord initRecord) {
  if (freeHead == -1 && !GrowNavigationPool(records, capacity, freeHead, maxCapacity, initRecord)) return -1;
  const int32_t index = freeHead;
  freeHead = records[index].Next;
  records[index].Next = 0;
  return index;
}
