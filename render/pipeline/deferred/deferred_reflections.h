// The reflections pass of the deferred shading path: the default (sky) reflection over the whole
// view, then every reflection probe of the scene in its order, each drawn as its box volume (or a
// full-screen quad when the box spans the view depth) with pass 0 of the reflections material, the
// stencil keeping it to deferred pixels; all between camera events 21 and 22.
#pragma once

#include <cstdint>

class Material;
class RenderTarget;
struct RenderLoopContext;

constexpr int32_t kEventBeforeReflections = 21;
constexpr int32_t kEventAfterReflections = 22;

// *outTarget receives the reflections target (slot 14), or stays null when none can be had (one
// warning naming the format).
void RenderDeferredReflections(RenderLoopContext& context, Material* material, RenderTarget* cameraTarget,
                               RenderTarget** outTarget);
