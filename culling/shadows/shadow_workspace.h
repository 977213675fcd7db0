// The preparation of one light's shadow workspace from what a camera query found: the caster
// volume (the camera frustum cut at the shadow range, with the planes through its silhouette along
// the light), an orthographic light view fitted to the receivers and the frustum, a 128 x 128
// raster of the farthest light-space depth of the receivers the camera sees, and the camera's
// visible-object bits.
//
// Where the workspace keeps what the caster culling reads: matrices[0] the light matrix (world to
// light clip: x and y in [-1, 1], depth 0 at the near bound to 1 at the far one), matrices[1] the
// light view, matrices[2] the shadow-range plane (floats 0-3), its sign mask (4-7, 32-bit lanes)
// and the range depth (8); vectors[0] the texel scale, [1] the texel clamp maximum, [2] the depth
// scale; viewValues the camera eye; preparing[0] the prepared flag, preparing[1] the shadow-range
// flag.
#pragma once

#include <cstdint>

#include "culling/query/query_handles.h"
#include "culling/query/query_work_area.h"
#include "foundation/math/small_value_types.h"

// direction: the way the light travels. light: the light's copy of the culling parameters (its
// block, portal bits and debug sink). Status 0 (also when nothing could be prepared), 3, 6 or 7.
int32_t PrepareShadowWorkspace(ShadowWorkspace* workspace, const VisibilityQueryContext* camera,
                               const CullingParameters* light, const float* direction, const AABB* receivers,
                               int32_t receiverCount);
int32_t BuildShadowWorkspace(QueryWorkArea* area, const VisibilityQueryContext* camera, ShadowWorkspace* workspace,
                             ViewDescription* description, const float* direction, const AABB* receivers,
                             int32_t receiverCount, const float* shadowDistance, int32_t option,
                             ViewDescription* const* splitDescriptions, int32_t splitCount);

// Marks the texels of the light-clip rectangle [x0, x1] x [y0, y1] with depth (kept when larger).
void WriteShadowCoverage(ShadowWorkspace* workspace, float x0, float y0, float x1, float y1, float depth);
// Light-clip bounds of a world box through the workspace's (affine) light matrix.
void ShadowLightBounds(const ShadowWorkspace* workspace, const float* boxMin, const float* boxMax, float* lightMin,
                       float* lightMax);
inline uint16_t ShadowCoverageTexel(const ShadowWorkspace* workspace, int32_t x, int32_t y) {
  uint16_t value;
  __builtin_memcpy(&value, workspace->coverage + 2 * (y * 128 + x), 2);
  return value;
}
