// World-space volumes tested against the occlusion buffer a camera query filled: the box test
// (planes, region, clipping, projection and the depth raster scan, four lanes at a time), and the
// two array operations built on it. A buffer no query filled hides nothing.
#pragma once

#include <cstdint>

#include "culling/query/query_handles.h"
#include "foundation/math/small_value_types.h"
#include "render/geometry/bounds/bounds_types.h"

constexpr uint32_t kBoxTestFullyVisibleFlag = 1u << 0;
constexpr int32_t kBoxHidden = 0;
constexpr int32_t kBoxVisible = 1;
constexpr int32_t kBoxFullyVisible = 3;

// 0 hidden, 1 visible, 3 visible and wholly in view and in front of the raster (only with flags
// bit 0). area (may be null) receives the projected area in raster pixels, 1 for a box reaching the
// near plane.
int32_t TestBox(const OcclusionBuffer* buffer, const float* boxMin, const float* boxMax, uint32_t flags, float* area);
// Keeps, in order, the indices of the list whose box is visible; the kept count.
uint32_t FilterBoxesAgainstBuffer(const AABB* boxes, const OcclusionBuffer* buffer, VisibleIndexList* list);
// For every sphere in [first, end): visible ORs bit into its flag byte, hidden clears it only when
// clearWhenHidden is non-zero.
void MarkSpheresAgainstBuffer(const Sphere* spheres, const OcclusionBuffer* buffer, int32_t first, int32_t end,
                              uint8_t* flags, uint8_t bit, uint8_t clearWhenHidden);
