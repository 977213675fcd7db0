// Every free count and bitmap word of a buddy allocator's levels, to compare with its fresh state.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/memory/buddy_allocator.h"

inline std::vector<int64_t> BuddyAllocatorState(const BuddyAllocator& buddy) {
  std::vector<int64_t> state;
  for (uint32_t level = 0; level <= buddy.maxLevel; ++level) {
    const BuddyLevel& record = buddy.levels->records[level];
    state.push_back(record.freeCount);
    for (uint32_t w = 0; w < record.wordCount; ++w) state.push_back(record.bitmap.data[w]);
  }
  return state;
}
