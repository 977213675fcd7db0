// CarvingArray: the growable array of obstacle carving. Every block comes from the navigation
// temporary heap of the calling thread and must be freed (Free) on that thread: a carving job
// allocates and frees everything within its own call. Elements are plain data moved bytewise; there
// is no destructor, the owner calls Free.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "navigation/core/navigation_memory.h"

template <typename T>
struct CarvingArray {
  static_assert(std::is_trivially_copyable_v<T>);
  T* data = nullptr;
  int32_t size = 0;
  int32_t capacity = 0;

  // False (nothing changed) when the block cannot be had.
  bool Reserve(int32_t count) {
    if (count <= capacity) return true;
    void* block = NavigationAllocateTemporary(sizeof(T) * static_cast<size_t>(count));
    if (block == nullptr) return false;
    if (size > 0) std::memcpy(block, data, sizeof(T) * static_cast<size_t>(size));
    NavigationFreeTemporary(data);
    data = static_cast<T*>(block);
    capacity = count;
    return true;
  }
  bool Push(const T& element) {
    if (size == capacity) {
      const T copy = element;  // element may live in the old block
      if (!Reserve(capacity < 8 ? 8 : capacity * 2)) return false;
      data[size++] = copy;
      return true;
    }
    data[size++] = element;
    return true;
  }
  // New elements are zeroed.
  bool Resize(int32_t count) {
    if (!Reserve(count)) return false;
    if (count > size) std::memset(static_cast<void*>(data + size), 0, sizeof(T) * static_cast<size_t>(count - size));
    size = count;
    return true;
  }
  // Removes element i by moving the last one into its place.
  void SwapRemove(int32_t i) {
    data[i] = data[size - 1];
    --size;
  }
  // Removes the first count elements; the rest move down in order.
  void RemoveFront(int32_t count) {
    std::memmove(static_cast<void*>(data), static_cast<const void*>(data + count),
                 sizeof(T) * static_cast<size_t>(size - count));
    size -= count;
  }
  void Clear() { size = 0; }
  void Free() {
    NavigationFreeTemporary(data);
    data = nullptr;
    size = capacity = 0;
  }
  T& operator[](int32_t i) { return data[i]; }
  const T& operator[](int32_t i) const { return data[i]; }
  T* begin() { return data; }
  T* end() { return data + size; }
  const T* begin() const { return data; }
  const T* end() const { return data + size; }
};
