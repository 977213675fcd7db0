// A list of objects the audio integration keeps track of (cache entries, voices, assets): pointers in
// insertion order, each at most once. Removal keeps the order of the rest. Main thread only.
#pragma once

#include <cstddef>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"

template <class T>
class AudioPointerList {
 public:
  AudioPointerList() = default;
  ~AudioPointerList() { items_.FreeStorage(); }
  AudioPointerList(const AudioPointerList&) = delete;
  AudioPointerList& operator=(const AudioPointerList&) = delete;

  bool Contains(const T* item) const {
    for (T* entry : items_) {
      if (entry == item) return true;
    }
    return false;
  }
  // False (reported) when the list cannot grow; an item already in the list stays where it is.
  bool Add(T* item) {
    if (Contains(item)) return true;
    if (items_.PushBack(item) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory to keep track of an audio object");
      return false;
    }
    return true;
  }
  void Remove(const T* item) {
    for (size_t i = 0; i < items_.size; ++i) {
      if (items_[i] != item) continue;
      for (size_t j = i + 1; j < items_.size; ++j) items_[j - 1] = items_[j];
      --items_.size;
      return;
    }
  }
  size_t Size() const { return items_.size; }
  bool Empty() const { return items_.size == 0; }
  T* operator[](size_t index) const { return items_.data[index]; }
  void Clear() { items_.Clear(); }

 private:
  DynamicArray<T*> items_{nullptr, 26, 0, 0};
};
