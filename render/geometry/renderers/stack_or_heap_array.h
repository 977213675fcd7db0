// A short-lived array of plain records: on the stack while it is smaller than the stack budget, else
// from the calling thread's temporary heap (tag 1). The records are not initialised.
#pragma once

#include <cstddef>
#include <type_traits>

#include "foundation/memory/memory_manager.h"

template <typename T, size_t kStackBytes = 2000>
class StackOrHeapArray {
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  explicit StackOrHeapArray(size_t count) {
    const size_t bytes = sizeof(T) * count;
    data_ = bytes < kStackBytes ? reinterpret_cast<T*>(stack_)
                                : static_cast<T*>(ENGINE_ALLOCATE_ALIGNED(bytes, alignof(T) > 16 ? alignof(T) : 16,
                                                                          kMemoryTagThreadTemp));
  }
  ~StackOrHeapArray() {
    if (data_ != nullptr && data_ != reinterpret_cast<T*>(stack_)) ENGINE_FREE(data_, kMemoryTagThreadTemp);
  }
  StackOrHeapArray(const StackOrHeapArray&) = delete;
  StackOrHeapArray& operator=(const StackOrHeapArray&) = delete;

  // Null when the heap had no room.
  T* Get() const { return data_; }

 private:
  alignas(alignof(T) > 16 ? alignof(T) : 16) unsigned char stack_[kStackBytes];
  T* data_;
};
