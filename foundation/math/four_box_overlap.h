// Broad-phase filter: do any of four centre/extent boxes, held four lanes wide, touch any box of a
// list? The caller examines its four items one by one only when the answer is true.
#pragma once

#include <cstdint>

// Four boxes in structure-of-arrays form: four x values, then four y, then four z. 16-byte aligned.
struct alignas(16) FourBoxLanes {
  float x[4];
  float y[4];
  float z[4];
};

// One box of the list: centre x, y, z, then extents x, y, z (24 bytes, any alignment).
struct ListBox {
  float centre[3];
  float extents[3];
};

// True when some lane overlaps some list box (touching counts). A NaN lane never overlaps. The list
// is read in order and reading stops at the first box that overlaps.
// entry point for the 3D physics integration's broad-phase filter: nothing in game calls it.
bool IntersectFourAABBsWithList(const FourBoxLanes& centres, const FourBoxLanes& extents, const ListBox* boxes,
                                uint32_t count);
// The same, one lane and one axis at a time: the reference the vector form is checked against.
// Tests replace the vector form with this scalar reference to check it (the benchmarks time it as the peer); `game`
// runs the vector form.
bool IntersectFourAABBsWithListScalar(const FourBoxLanes& centres, const FourBoxLanes& extents,
                                      const ListBox* boxes, uint32_t count);
