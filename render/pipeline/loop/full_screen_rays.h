// Full-screen (or rectangle) quads that carry, at each corner, the camera's view ray through that
// corner at a given depth: the light passes and the motion-vector pass reconstruct positions from
// them. The rectangle is in viewport units (0..1 over the camera's rectangle); the caller sets the
// matrices that map those units onto the target (SetUnitOrthoMatrices).
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"

class Camera;
class RenderDevice;

// The stereo eye that stands for a mono render.
constexpr int32_t kMonoEye = 2;

// One quad, vertices (x0, y0), (x0, y1), (x1, y1), (x1, y0), texture coordinate 0 the eye's ray.
// appliedPass is what the pass application returned (its first word the channel mask). For eyes 0
// and 1 the device draws to that eye alone with an identity view, and both eyes are restored after.
void DrawFullScreenRays(RenderDevice& device, Camera& camera, const uint32_t* appliedPass, const FloatRect& rect,
                        float depth, int32_t eye);
// Once per eye for a camera that renders to a stereo display, else once for the mono eye.
void DrawFullScreenRaysAllEyes(RenderDevice& device, Camera& camera, const uint32_t* appliedPass,
                               const FloatRect& rect, float depth);
