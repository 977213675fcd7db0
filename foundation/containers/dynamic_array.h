// DynamicArray: the engine's growable array. A plain record of four words {data, tag, size,
// capacity}; it remembers the memory tag its buffer is allocated under and can view a buffer it does
// not own (the top bit of capacity) until its first growth copies the elements into its own
// allocation. The owner sets the tag before the first growth and frees the buffer with FreeStorage;
// there is no destructor. Elements are moved bitwise when the buffer grows.
#pragma once

#include <cstddef>
#include <cstring>
#include <cstdint>
#include <new>
#include <type_traits>

#include "foundation/memory/memory_manager.h"

constexpr size_t kDynamicArrayNotOwned = size_t{1} << (sizeof(size_t) * 8 - 1);
constexpr size_t kDynamicArrayCapacityMask = ~kDynamicArrayNotOwned;

// Clears a record of four pointer-sized words (an empty DynamicArray).
void ZeroFourWords(void* words);

// The element-size independent part of ReserveElements: makes *data hold count elements of
// elementSize bytes, copying the used ones out of a buffer that is not owned. False (nothing
// changed) on an overflowing size or a failed allocation.
bool ReserveDynamicArrayStorage(void** data, MemoryTag tag, size_t size, size_t* capacity, size_t count,
                                size_t elementSize, size_t alignment);
// FreeStorage's body: frees an owned buffer under tag and nulls it.
void FreeDynamicArrayStorage(void** data, MemoryTag tag, size_t capacity);

template <typename T, size_t kAlignment = (alignof(T) > 4 ? alignof(T) : 4)>
struct DynamicArray {
  T* data = nullptr;
  MemoryTag tag = 0;
  size_t size = 0;
  size_t capacity = 0;  // elements data can hold; kDynamicArrayNotOwned set: data is not owned

  size_t Capacity() const { return capacity & kDynamicArrayCapacityMask; }
  bool OwnsBuffer() const { return (capacity & kDynamicArrayNotOwned) == 0; }

  // Views count elements of a buffer the array must neither free nor reallocate.
  void BorrowBuffer(T* buffer, size_t count) {
    data = buffer;
    size = count;
    capacity = count | kDynamicArrayNotOwned;
  }

  bool ReserveElements(size_t count) {
    if (Capacity() >= count) return true;
    void* memory = data;
    bool reserved = ReserveDynamicArrayStorage(&memory, tag, size, &capacity, count, sizeof(T), kAlignment);
    data = static_cast<T*>(memory);
    return reserved;
  }

  // Appends a copy of element (which may be an element of this array); null when growth fails.
  T* PushBack(const T& element) {
    if (Capacity() < size + 1) {
      const T* source = &element;
      bool inside = source >= data && source < data + size;
      size_t index = inside ? static_cast<size_t>(source - data) : 0;
      size_t grown = Capacity() == 0 ? 1 : Capacity() * 2;
      if (!ReserveElements(grown < size + 1 ? size + 1 : grown)) return nullptr;
      if (inside) return new (data + size++) T(data[index]);
    }
    return new (data + size++) T(element);
  }

  // Inserts a copy of element (not an element of this array) at position, moving the later elements
  // up; when full the capacity becomes the larger of twice the capacity and the new size. Elements
  // are moved bytewise, as the array's growth moves them. Null when growth fails.
  T* Insert(size_t position, const T& element) {
    if (Capacity() < size + 1) {
      size_t doubled = Capacity() * 2;
      if (!ReserveElements(doubled > size + 1 ? doubled : size + 1)) return nullptr;
    }
    std::memmove(static_cast<void*>(data + position + 1), static_cast<const void*>(data + position),
                 (size - position) * sizeof(T));
    ++size;
    return new (data + position) T(element);
  }

  // Frees an owned buffer and leaves no room behind, so the next growth allocates afresh; a borrowed
  // view is kept as it is.
  void FreeStorage() {
    if (!OwnsBuffer()) return;
    void* memory = data;
    FreeDynamicArrayStorage(&memory, tag, capacity);
    data = static_cast<T*>(memory);
    capacity = 0;
  }

  // Makes the capacity equal the size (an empty array frees its buffer); a borrowed view is kept.
  // False, and nothing changed, when the smaller block cannot be had.
  bool ShrinkToSize() {
    if (!OwnsBuffer() || Capacity() == size) return true;
    if (size == 0) {
      FreeStorage();
      return true;
    }
    void* memory = data;
    bool shrunk = ReserveDynamicArrayStorage(&memory, tag, size, &capacity, size, sizeof(T), kAlignment);
    data = static_cast<T*>(memory);
    return shrunk;
  }

  void Clear() { size = 0; }
  T& operator[](size_t index) { return data[index]; }
  const T& operator[](size_t index) const { return data[index]; }
  T* begin() { return data; }
  T* end() { return data + size; }
  const T* begin() const { return data; }
  const T* end() const { return data + size; }
};

// The resize rule of every array: makes the array hold exactly count elements: removed ones are
// destroyed, new ones are value initialised (zero for plain data) or copied from fill. An array
// without storage takes label first; growth reserves exactly count; shrinking keeps the buffer.
// False (the array unchanged) when the storage cannot grow.
template <class T>
bool ResizeArrayElements(DynamicArray<T>& array, size_t count, MemoryTag label, const T* fill = nullptr) {
  if (array.data == nullptr) array.tag = label;
  if (count > array.Capacity() && !array.ReserveElements(count)) return false;
  if constexpr (!std::is_trivially_destructible_v<T>) {
    for (size_t i = count; i < array.size; ++i) array.data[i].~T();
  }
  for (size_t i = array.size; i < count; ++i) {
    if (fill != nullptr) {
      new (array.data + i) T(*fill);
    } else {
      new (array.data + i) T();
    }
  }
  array.size = count;
  return true;
}

// ResizeArrayElements for an array of plain records whose every byte the caller writes next (a
// block read): the new elements are left as the storage holds them rather than zeroed first, which
// for a large read costs as much as the read itself. Same storage rule and result otherwise.
template <class T>
bool ResizeArrayForOverwrite(DynamicArray<T>& array, size_t count, MemoryTag label) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                "only plain records may be left unset until they are written");
  if (array.data == nullptr) array.tag = label;
  if (count > array.Capacity() && !array.ReserveElements(count)) return false;
  array.size = count;
  return true;
}

// Makes a byte array hold exactly the bytes from begin to end (label as for ResizeArrayElements).
// False (the array unchanged) when the storage cannot grow.
template <size_t kAlignment>
bool AssignBytes(DynamicArray<uint8_t, kAlignment>& array, const uint8_t* begin, const uint8_t* end,
                 MemoryTag label) {
  const size_t count = static_cast<size_t>(end - begin);
  if (array.data == nullptr) array.tag = label;
  if (count > array.Capacity() && !array.ReserveElements(count)) return false;
  if (count != 0) std::memcpy(array.data, begin, count);
  array.size = count;
  return true;
}

// Range operations: free the owned buffers of a range of arrays, or of the array member of a range
// of records.
template <typename T, size_t kAlignment>
void FreeDynamicArrays(DynamicArray<T, kAlignment>* first, DynamicArray<T, kAlignment>* last) {
  for (; first != last; ++first) first->FreeStorage();
}
template <typename Record, typename T, size_t kAlignment>
void FreeDynamicArraysOfRecords(Record* first, Record* last, DynamicArray<T, kAlignment> Record::*member) {
  for (; first != last; ++first) (first->*member).FreeStorage();
}
