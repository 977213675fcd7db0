/* Byte counts: the adapter's local reservation, the headroom kept free when placing default-heap
   resources, and how far usage may exceed the budget before textures are evicted. Plain C: native
   plug-ins hand this record to the back-end. */
#pragma once

#include <stdint.h>

typedef struct D3D12MemoryBudgets {
  uint64_t reservation;
  uint64_t headroom;
  uint64_t evictionThreshold;
} D3D12MemoryBudgets;

#ifdef __cplusplus
static_assert(sizeof(D3D12MemoryBudgets) == 24, "plug-ins rely on 24-byte memory settings");
#endif
