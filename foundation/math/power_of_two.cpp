#include "foundation/math/power_of_two.h"

uint32_t NextPowerOfTwoWrapping(uint32_t value) {
  // Smear the highest set bit of value - 1 downwards; the add then carries out of bit 31 for
  // values above 2^31, which is the wrap to 0.
  uint32_t v = value - 1u;
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  return value == 0u ? 0u : v + 1u;
}

uint32_t ClosestPowerOfTwoWrapping(uint32_t value) {
  if (value == 0u) return 0u;
  // In 64 bits: above 2^31 the upper power is 2^32, which wraps to 0 only in the result, so that
  // values up to 3 x 2^30 still come out as 2^31.
  const uint32_t next = NextPowerOfTwoWrapping(value);
  const uint64_t upper = next != 0u ? next : uint64_t{1} << 32;
  const uint64_t lower = upper / 2u;
  return static_cast<uint32_t>(uint64_t{value} - lower < upper - value ? lower : upper);
}
