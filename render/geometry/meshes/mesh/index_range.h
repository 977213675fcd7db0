// The smallest and largest of a run of 16-bit indices: a submesh's vertex range, and the check that
// every index of a submesh is below the vertex count before the device reads it.
#pragma once

#include <cstddef>
#include <cstdint>

struct IndexRange {
  uint16_t smallest;
  uint16_t largest;
};

// 65535 and 0 for an empty run.
IndexRange FindIndexRange(const uint16_t* indices, size_t count);
