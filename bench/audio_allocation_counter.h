// Audio memory callbacks for the audio benchmarks that count the calls that take memory, so that a
// benchmark can report how many allocations its measured code made.
#pragma once

#include <cstdint>
#include <cstdlib>

inline int64_t& AudioAllocationCount() {
  static int64_t count = 0;
  return count;
}
inline void* CountedAudioAllocate(uint32_t size, uint32_t, uint32_t) {
  ++AudioAllocationCount();
  return std::malloc(size);
}
inline void* CountedAudioReallocate(void* block, uint32_t size, uint32_t, uint32_t) {
  ++AudioAllocationCount();
  return std::realloc(block, size);
}
inline void CountedAudioFree(void* block, uint32_t, uint32_t) { std::free(block); }
