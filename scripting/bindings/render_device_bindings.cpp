/*
 * Carries a script's draws, target changes and clears to the render device that is current at the
 * moment of the call. The functions keep no state of their own: each looks the device up again and
 * returns early, with null or an empty record where an answer is due, if there is none. Target
 * changes, queries and clears therefore act on whatever the device has active when they run, so a
 * script has to activate its surfaces before it draws or clears.
 */
#include "scripting/bindings/render_device_bindings.h"

#include <algorithm>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/surface_target_map.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/target_clears.h"
#include "render/textures/targets/render_target.h"
#include "scripting_bindings.gen.h"

namespace {
constexpr uint32_t kClearColorBit = 1;
// Two bits, 2 and 4, so a single depth request clears stencil along with depth.
constexpr uint32_t kClearDepthAndStencilBits = 6;
}  // namespace

void DrawScriptProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  // Counts of 0 and 1 skip the capability test and go to the device as plain draws.
  if (instanceCount >= 2 && GetGraphicsCapabilities()->supportsInstancing == 0) {
    ENGINE_ERROR("Drawing %d instances needs instancing, which the graphics device does not offer", instanceCount);
    return;
  }
  device->DrawProcedural(topology, vertexCount, instanceCount);
  if (device->currentStatistics.timerRunning) {
    // An instance count of 0 or less counts as one instance and a negative vertex count as none:
    // 36 vertices with 0 instances add 36, with 10 instances 360.
    const uint32_t instances = static_cast<uint32_t>(std::max(instanceCount, 1));
    device->currentStatistics.vertices += static_cast<uint32_t>(std::max(vertexCount, 0)) * instances;
  }
}

void ResetScriptRenderTarget() {
  if (GetCurrentRenderDevice() != nullptr) RenderTarget::SetActive(nullptr, 0, -1, 0, 0);
}

void ActivateScriptSurfaceRecords(int32_t count, const ScriptSurfaceRecord* colors, const ScriptSurfaceRecord& depth,
                                  int32_t mip, int32_t face, int32_t slice) {
  if (GetCurrentRenderDevice() == nullptr) return;
  // Both local arrays hold kMaxColorSurfaces entries, so a larger count must be cut before the
  // loop writes into them.
  count = std::min(count, kMaxColorSurfaces);
  RenderSurface* surfaces[kMaxColorSurfaces] = {};
  RenderTarget* targets[kMaxColorSurfaces] = {};
  for (int32_t i = 0; i < count; ++i) {
    // The owning target comes first because the surface look-up takes it as an argument. Both
    // arrays keep the records' order, so index i means the same colour surface in each.
    targets[i] = TargetOfSurfaceRecord(colors[i]);
    surfaces[i] = SurfaceOfSurfaceRecord(colors[i], targets[i], true);
  }
  RenderSurface* depthSurface = SurfaceOfSurfaceRecord(depth, TargetOfSurfaceRecord(depth), false);
  SetRenderTargetSurfaces(count, surfaces, depthSurface, targets, mip, face, slice, 0);
}

ScriptSurfaceRecord ActiveScriptSurfaceRecord(bool color) {
  ScriptSurfaceRecord record{0, 0, nullptr};
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return record;
  const RenderTarget* target = GetActiveRenderTarget(*device, 0);
  // Id 0 stands for the back buffer, yet the surface is still asked of the device below.
  record.targetId = target != nullptr ? target->GetObjectId() : 0;
  if (color) {
    device->GetActiveColorSurface(&record.surface, 0);
  } else {
    device->GetActiveDepthSurface(&record.surface);
  }
  return record;
}

void ClearScriptRenderTarget(bool clearDepth, bool clearColor, const FloatColor& color, float depth) {
  if (GetCurrentRenderDevice() == nullptr) return;
  // Both switches give 7, depth alone 6, colour alone 1. With neither, the clear is still called,
  // with flags 0.
  const uint32_t flags = (clearColor ? kClearColorBit : 0u) | (clearDepth ? kClearDepthAndStencilBits : 0u);
  const float rgba[4] = {color.r, color.g, color.b, color.a};
  ClearCurrentRenderTarget(flags, rgba, depth, 0, GetGlobalShaderRenderState());
}

void* Body_RenderDevice_GetNativeTexturePointer(int32_t texture, void** out) {
  RenderDevice* device = GetCurrentRenderDevice();
  // Id 0 is answered with null without asking the device. The same pointer goes to out, when
  // given, and to the return value.
  void* pointer = device != nullptr && texture != 0 ? device->GetNativeTexture(texture) : nullptr;
  if (out != nullptr) *out = pointer;
  return pointer;
}
