// Powers of two over unsigned 32-bit numbers, as scripts see them: 0 counts as a power of two, and
// the next power above 2^31 wraps to 0 (the unsigned result, not an error).
#pragma once

#include <cstdint>

// The smallest power of two >= value; 0 for 0 and for values above 2^31.
uint32_t NextPowerOfTwoWrapping(uint32_t value);
// The power of two nearest to value; a tie goes to the larger one (6 gives 8). 0 for 0, and 0 where
// the nearest is 2^32 (above 3 x 2^30).
uint32_t ClosestPowerOfTwoWrapping(uint32_t value);
// (value & (value - 1)) == 0, so true for 0.
inline bool IsPowerOfTwoOrZero(uint32_t value) { return (value & (value - 1u)) == 0u; }
