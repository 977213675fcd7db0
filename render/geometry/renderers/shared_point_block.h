// The counted point array a line renderer shares with the build jobs that read it: the renderer
// copies it before a change while a job still holds it, and the last holder frees it.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

template <class Point>
struct SharedPointBlock {
  // A new empty block in tag's memory; null (reported as what, e.g. "a streak's points") when
  // memory runs out.
  static SharedPointBlock* Create(MemoryTag tag, const char* what) {
    constexpr size_t kAlignment = alignof(SharedPointBlock) > 16 ? alignof(SharedPointBlock) : 16;
    void* memory = AllocateTagged(sizeof(SharedPointBlock), kAlignment, tag, 0, __FILE__, __LINE__);
    if (memory == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Out of memory for %s", what);
      return nullptr;
    }
    auto* block = new (memory) SharedPointBlock();
    block->tag = tag;
    block->points.tag = tag;
    return block;
  }

  // Makes *block one its owner alone holds before a change: a new empty block in ownerTag's memory
  // when there is none, a copy when a job shares it. False (reported) when memory runs out; the
  // block it had stays.
  static bool Unshare(SharedPointBlock** block, MemoryTag ownerTag, const char* what) {
    SharedPointBlock* held = *block;
    if (held == nullptr) {
      *block = Create(ownerTag, what);
      return *block != nullptr;
    }
    if (held->references.load(std::memory_order_acquire) <= 1) return true;
    SharedPointBlock* copy = Create(held->tag, what);
    if (copy == nullptr) return false;
    if (!copy->points.ReserveElements(held->points.size)) {
      ENGINE_REPORT(kReportMemoryError, "Out of memory for a copy of %s", what);
      copy->Release();
      return false;
    }
    for (const Point& point : held->points) copy->points.PushBack(point);
    held->Release();
    *block = copy;
    return true;
  }

  void AddReference() { references.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    const MemoryTag own = tag;
    points.FreeStorage();
    this->~SharedPointBlock();
    FreeTagged(this, own);
  }

  std::atomic<int32_t> references{1};
  DynamicArray<Point> points;
  MemoryTag tag = kMemoryTagDefault;
};
