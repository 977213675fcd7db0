// The GI runtime's small vectors, {begin, capacity end, end} over one block of the runtime's
// allocator: the byte vector, and the element vectors of which the word array (4-byte elements) is
// the common one. Plain data: the owner releases them. Failed allocations are reported once
// (severity 16) and leave the vector as it was.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/platform/gi_report.h"

// Element vectors hold at most this many elements.
constexpr uint32_t kGiMaxVectorElements = 100000000u;
// Byte vectors stop growing by half their capacity beyond this size.
constexpr uint32_t kGiByteVectorGrowthLimit = 100000000u;
// A fresh element vector's room.
constexpr uint32_t kGiVectorInitialCapacity = 4;

struct GiByteVector {
  uint8_t* begin = nullptr;
  uint8_t* capacityEnd = nullptr;
  uint8_t* end = nullptr;

  int32_t Size() const { return static_cast<int32_t>(end - begin); }
  int32_t Capacity() const { return static_cast<int32_t>(capacityEnd - begin); }
  // Room for exactly n bytes, size 0 (n below 1: empty, no storage). A failure is reported and
  // leaves the vector empty.
  bool Init(int32_t n);
  void Release();
  // Size n: shrinking keeps the storage; growing past the capacity moves to a larger block; new
  // bytes are fill. False for a negative n or a failed allocation (the vector is then unchanged).
  bool Resize(int32_t n, uint8_t fill);
};

// Reported by the element vectors when their storage cannot be had.
void GiReportVectorAllocationFailure(uint64_t bytes, uint32_t count);

// Blocks are aligned to the element's alignment, at least MinAlignment (4 by default).
template <typename T, uint32_t MinAlignment = 4>
struct GiVector {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved by copying bytes");
  static constexpr uint32_t kAlignment = alignof(T) < MinAlignment ? MinAlignment : static_cast<uint32_t>(alignof(T));

  T* begin = nullptr;
  T* capacityEnd = nullptr;
  T* end = nullptr;

  uint32_t Size() const { return static_cast<uint32_t>(end - begin); }
  uint32_t Capacity() const { return static_cast<uint32_t>(capacityEnd - begin); }

  // Storage for count elements, size 0 (count below 1: empty, no storage). Any storage held is
  // forgotten, not freed. A failure is reported and leaves the vector empty.
  bool Allocate(int64_t count) {
    begin = capacityEnd = end = nullptr;
    if (count < 1) return true;
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
    void* block = bytes <= kGiMaxBlockBytes ? GiAllocate(static_cast<uint32_t>(bytes), kAlignment, __FILE__,
                                                         __LINE__, "GiVector::Allocate")
                                            : nullptr;
    if (block == nullptr) {
      GiReportVectorAllocationFailure(bytes, static_cast<uint32_t>(count));
      return false;
    }
    begin = end = static_cast<T*>(block);
    capacityEnd = begin + count;
    return true;
  }

  void Release() {
    end = begin;
    GiFree(begin, __FILE__, __LINE__, "GiVector::Release");
    begin = capacityEnd = end = nullptr;
  }

  // Exactly n elements of room, growing or shrinking; refused below the size or above 100000000.
  bool Reserve(uint32_t n) {
    if (n < Size() || n > kGiMaxVectorElements) return false;
    if (n == Capacity()) return true;
    GiVector other;
    if (!other.Allocate(n)) return false;
    const uint32_t size = Size();
    if (size != 0) std::memcpy(other.begin, begin, size * sizeof(T));
    other.end = other.begin + size;
    GiVector old = *this;
    *this = other;
    old.Release();
    return true;
  }

  // Appends, growing to twice the size (at least 4) when full; false when the growth is refused.
  bool PushBack(const T& value) {
    if (end == capacityEnd) {
      uint64_t grown = uint64_t{Size()} * 2;
      if (grown < kGiVectorInitialCapacity) grown = kGiVectorInitialCapacity;
      if (grown > kGiMaxVectorElements || !Reserve(static_cast<uint32_t>(grown))) return false;
    }
    *end++ = value;
    return true;
  }

  // Inserts at index, later elements moving up (growth as PushBack); false past the end or refused.
  bool InsertAt(uint32_t at, const T& value) {
    if (at > Size() || !PushBack(value)) return false;
    std::memmove(begin + at + 1, begin + at, (Size() - 1 - at) * sizeof(T));
    begin[at] = value;
    return true;
  }
  // Removes the element at index, later elements moving down.
  void RemoveAt(uint32_t at) {
    std::memmove(begin + at, begin + at + 1, (Size() - at - 1) * sizeof(T));
    --end;
  }
};

// A range-for view of a vector's elements.
template <typename T>
struct GiSpanView {
  T* first;
  T* last;
  T* begin() const { return first; }
  T* end() const { return last; }
};
template <typename T, uint32_t A>
GiSpanView<T> GiSpan(const GiVector<T, A>& vector) {
  return {vector.begin, vector.end};
}

// The runtime's vector of 4-byte values.
using GiWordArray = GiVector<uint32_t>;
using GiWordVector = GiWordArray;

// Two word arrays kept together (the runtime scheduler holds one pair).
struct GiWordArrayPair {
  GiWordArray first;
  GiWordArray second;
};
// Both arrays empty with room for 4 each; false when either could not be had (reported; that
// array is left without storage).
bool InitWordArrayPair(GiWordArrayPair& pair);
// Frees both arrays' storage; both are empty without storage afterwards.
void ReleaseWordArrayPair(GiWordArrayPair& pair);
