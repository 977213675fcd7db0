// Two integer tests of the runtime's size and buffer checks.
#pragma once
#include <cstdint>

// value & (value - 1) is 0: powers of two, and 0.
inline bool IsPowerOfTwo64(uint64_t value) { return (value & (value - 1)) == 0; }
// value is a multiple of alignment, a power of two.
inline bool IsAlignedValue(uint64_t value, uint32_t alignment) { return (value & (alignment - 1)) == 0; }
