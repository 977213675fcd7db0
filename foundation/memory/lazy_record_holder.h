// A process-wide record created on demand under a remembered memory tag and alignment, and destroyed
// with the same tag. Holders are constant-initialised, so they exist before any static constructor.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "foundation/memory/memory_manager.h"

template <typename T>
struct LazyRecordHolder {
  T* instance = nullptr;
  MemoryTag tag = 0;
  uint32_t alignment = alignof(T);
  uint8_t flag = 0;  // which of two call sites asked for it, named in allocation reports

  // Creates the record when there is none; on a failed allocation instance stays null.
  template <typename... Args>
  T* Create(Args&&... args) {
    if (instance != nullptr) return instance;
    void* memory = AllocateAligned(sizeof(T), tag, alignment, __FILE__, __LINE__);
    if (memory == nullptr) return nullptr;
    instance = new (memory) T(std::forward<Args>(args)...);
    return instance;
  }

  void Destroy() {
    if (instance == nullptr) return;
    instance->~T();
    FreeTagged(instance, tag);
    instance = nullptr;
  }
};
