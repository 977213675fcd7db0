/*
 * Implements the byte vector and the paired word arrays over the runtime's allocator. A byte
 * vector's size and capacity are pointer differences, so growth fills a second vector and then
 * takes over its three pointers together.
 */
#include "gi/runtime/memory/gi_vectors.h"

void GiReportVectorAllocationFailure(uint64_t bytes, uint32_t count) {
  GiReport(kGiSeverityError, "GI memory: cannot allocate %llu bytes for %u elements",
           static_cast<unsigned long long>(bytes), count);
}

bool GiByteVector::Init(int32_t n) {
  begin = capacityEnd = end = nullptr;
  if (n < 1) return true;
  auto* block = static_cast<uint8_t*>(GiAllocate(static_cast<uint32_t>(n), 1, __FILE__, __LINE__, "GiByteVector"));
  if (block == nullptr) {
    GiReportVectorAllocationFailure(static_cast<uint64_t>(n), static_cast<uint32_t>(n));
    return false;
  }
  begin = end = block;
  capacityEnd = block + n;
  return true;
}

void GiByteVector::Release() {
  end = begin;
  GiFree(begin, __FILE__, __LINE__, "GiByteVector::Release");
  begin = capacityEnd = end = nullptr;
}

bool GiByteVector::Resize(int32_t n, uint8_t fill) {
  if (n < 0) return false;
  const int32_t size = Size();
  if (n <= size) {
    end = begin + n;
    return true;
  }
  if (n > Capacity()) {
    const int64_t capacity = Capacity();
    // Half again the capacity, or n when that is larger: from 100, n = 120 gives 150 and n = 200
    // gives 200. Past the growth limit grown drops to 0, so n itself is used.
    int64_t grown = capacity + capacity / 2;
    if (grown > kGiByteVectorGrowthLimit) grown = 0;
    if (grown < n) grown = n;
    GiByteVector other;
    if (!other.Init(static_cast<int32_t>(grown))) {
      other.Release();
      return false;
    }
    if (size != 0) std::memcpy(other.begin, begin, static_cast<size_t>(size));
    other.end = other.begin + size;
    Release();
    *this = other;
  }
  std::memset(end, fill, static_cast<size_t>(n - size));
  end = begin + n;
  return true;
}

bool InitWordArrayPair(GiWordArrayPair& pair) {
  // Both allocations run even if the first fails, so each array ends with pointers that
  // ReleaseWordArrayPair can take.
  const bool first = pair.first.Allocate(4);
  const bool second = pair.second.Allocate(4);
  return first && second;
}

void ReleaseWordArrayPair(GiWordArrayPair& pair) {
  pair.first.Release();
  pair.second.Release();
}
