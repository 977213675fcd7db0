// A fixed-capacity scratch array of the clip player's update and sampling: on the stack while it
// stays below kClipStackListBytes, else from the thread's temporary heap (tag 1).
#pragma once

#include <cstddef>

#include "animation/clips/clip_player_constants.h"
#include "foundation/memory/memory_manager.h"

template <class T>
class ClipTempList {
 public:
  static constexpr size_t kInlineCount = (kClipStackListBytes - 1) / sizeof(T);

  explicit ClipTempList(size_t capacity) {
    if (capacity > kInlineCount) {
      data_ = static_cast<T*>(
          AllocateAligned(capacity * sizeof(T), kMemoryTagThreadTemp, alignof(T) > 4 ? alignof(T) : 4, __FILE__, __LINE__));
    }
  }
  ~ClipTempList() {
    if (data_ != inline_ && data_ != nullptr) FreeTagged(data_, kMemoryTagThreadTemp);
  }
  ClipTempList(const ClipTempList&) = delete;
  ClipTempList& operator=(const ClipTempList&) = delete;

  // False when the heap refused the list (reported by the allocator).
  bool IsValid() const { return data_ != nullptr; }
  bool IsOnStack() const { return data_ == inline_; }
  T* Data() { return data_; }
  T& operator[](size_t index) { return data_[index]; }

 private:
  T inline_[kInlineCount];
  T* data_ = inline_;
};
