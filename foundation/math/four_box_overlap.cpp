/*
 * Two boxes overlap when, on each axis, the distance of their centres is at most the sum of their
 * extents. The vector form tests four lanes against one list box per step, the scalar form one
 * lane at a time, and both stop at the first overlap.
 */
#include "foundation/math/four_box_overlap.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

bool IntersectFourAABBsWithList(const FourBoxLanes& centres, const FourBoxLanes& extents, const ListBox* boxes,
                                uint32_t count) {
  if (count == 0) return false;
  // Clearing the sign bit gives the absolute value of four floats without a branch.
  const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 cx = _mm_load_ps(centres.x), cy = _mm_load_ps(centres.y), cz = _mm_load_ps(centres.z);
  const __m128 ex = _mm_load_ps(extents.x), ey = _mm_load_ps(extents.y), ez = _mm_load_ps(extents.z);
  for (uint32_t i = 0; i < count; ++i) {
    float box[6];
    std::memcpy(box, &boxes[i], sizeof box);  // list records need no alignment
    __m128 dx = _mm_and_ps(_mm_sub_ps(cx, _mm_set1_ps(box[0])), signMask);
    __m128 dy = _mm_and_ps(_mm_sub_ps(cy, _mm_set1_ps(box[1])), signMask);
    __m128 dz = _mm_and_ps(_mm_sub_ps(cz, _mm_set1_ps(box[2])), signMask);
    __m128 ox = _mm_cmple_ps(dx, _mm_add_ps(ex, _mm_set1_ps(box[3])));
    __m128 oy = _mm_cmple_ps(dy, _mm_add_ps(ey, _mm_set1_ps(box[4])));
    __m128 oz = _mm_cmple_ps(dz, _mm_add_ps(ez, _mm_set1_ps(box[5])));
    // The axis masks are joined lane by lane before they are reduced to bits: x overlapping in one
    // lane and y in another must not count as a hit.
    if (_mm_movemask_ps(_mm_and_ps(_mm_and_ps(ox, oy), oz)) != 0) return true;
  }
  return false;
}

bool IntersectFourAABBsWithListScalar(const FourBoxLanes& centres, const FourBoxLanes& extents,
                                      const ListBox* boxes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const ListBox& box = boxes[i];
    for (int lane = 0; lane < 4; ++lane) {
      // Written as <= so that NaN fails every axis, as the vector comparison does.
      bool x = std::fabs(centres.x[lane] - box.centre[0]) <= extents.x[lane] + box.extents[0];
      bool y = std::fabs(centres.y[lane] - box.centre[1]) <= extents.y[lane] + box.extents[1];
      bool z = std::fabs(centres.z[lane] - box.centre[2]) <= extents.z[lane] + box.extents[2];
      if (x && y && z) return true;
    }
  }
  return false;
}
