/*
 * Finds the smallest and largest index in one pass, eight at a time with SSE2 and the remainder
 * singly; both loops narrow the same range, which starts inverted at 65535 and 0.
 */
#include "render/geometry/meshes/mesh/index_range.h"

#include <emmintrin.h>

IndexRange FindIndexRange(const uint16_t* indices, size_t count) {
  IndexRange range{65535, 0};
  size_t i = 0;
  if (count >= 8) {
    // Eight at a time; the signed 16-bit minimum and maximum order unsigned values once the top bit is
    // flipped.
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    __m128i low = _mm_set1_epi16(0x7FFF);
    __m128i high = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    for (; i + 8 <= count; i += 8) {
      // Flipping turns 0 into -32768 and 65535 into 32767. The unaligned load lets a run start at
      // any index.
      const __m128i value =
          _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i)), flip);
      low = _mm_min_epi16(low, value);
      high = _mm_max_epi16(high, value);
    }
    alignas(16) uint16_t lows[8], highs[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), _mm_xor_si128(low, flip));
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), _mm_xor_si128(high, flip));
    for (int k = 0; k < 8; ++k) {
      range.smallest = lows[k] < range.smallest ? lows[k] : range.smallest;
      range.largest = highs[k] > range.largest ? highs[k] : range.largest;
    }
  }
  // Takes what the blocks left over, or a whole run shorter than 8: with 19 indices, i starts at
  // 16.
  for (; i < count; ++i) {
    range.smallest = indices[i] < range.smallest ? indices[i] : range.smallest;
    range.largest = indices[i] > range.largest ? indices[i] : range.largest;
  }
  return range;
}
