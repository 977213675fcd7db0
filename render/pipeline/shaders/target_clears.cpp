/*
 * Clears the current target, draws full-screen quads, binds sets of render surfaces and packs the
 * parameter values of the shader stages. A clear goes to the device when its own Clear covers the
 * right area, and otherwise to a quad drawn with an immediate-draw pass. Surfaces carry pending
 * load and store actions that are used up by the next bind: the handle version collects them and
 * passes them on to SetRenderTargetsFromScript. That function activates either the given surfaces
 * or, when the first one cannot be used, no render target at all.
 */
#include "render/pipeline/shaders/target_clears.h"

#include <algorithm>
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/managed_asset_lookup.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/shader_program.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "render/pipeline/shaders/shader_property_lookup.h"

namespace {
ShaderData* DefaultImmediateDrawData() { return GetShaderDataOf(GetImmediateDrawShader()); }
ImmediateDrawDataSource gImmediateDrawData = &DefaultImmediateDrawData;

// Id 0 means no owner. The registry is asked before the file, and the dynamic_cast gives null both
// for a missing object and for one that is not a RenderTarget.
RenderTarget* ResolveOwner(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = FindRegisteredObjectById(id);
  if (object == nullptr) object = LoadObjectFromFile(id);
  return dynamic_cast<RenderTarget*>(object);
}

// Takes a surface's pending actions into the set-up's bytes and resets them on the surface.
void TakePending(RenderSurface* surface, uint8_t* load, uint8_t* store) {
  if (surface == nullptr) return;
  *load = surface->pending[0];
  *store = surface->pending[1];
  // The actions serve one bind. A surface bound again without new ones, or listed twice in the
  // same set, yields 0 and 0 the second time.
  surface->pending[0] = surface->pending[1] = 0;
}
}  // namespace

// Tests replace the shader data here; `game` asks the built-in materials.
void SetImmediateDrawDataSource(ImmediateDrawDataSource source) {
  gImmediateDrawData = source != nullptr ? source : &DefaultImmediateDrawData;
}

void ClearCurrentRenderTarget(uint32_t flags, const float* color, float depth, int32_t stencil,
                              ShaderRenderState* globalState) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) {
    ENGINE_ERROR("A target is cleared on a thread without a render device");
    return;
  }
  RectInt viewport{};
  device->GetViewport(&viewport);
  // Kept to 0 to 31 because shifting a 32-bit integer by a negative count or by 32 and more is
  // undefined.
  const int32_t mip = std::clamp(device->activeMipLevel, 0, 31);
  // At mip 3 a width of 1024 gives 128, while a width of 4 would give 0 and is raised to 1, the
  // smallest size a level has.
  const int32_t width = std::max(device->GetActiveTargetWidth() >> mip, 1);
  const int32_t height = std::max(device->GetActiveTargetHeight() >> mip, 1);
  const GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  const bool wholeTarget = viewport.x == 0 && viewport.y == 0 && viewport.width == width && viewport.height == height;
  // The quad is also needed when the device's Clear ignores the viewport and the viewport is
  // smaller than the target: with a 64 by 128 viewport on a 128 by 128 target, a plain Clear would
  // wipe the other half too.
  if (caps.clearWithQuad != 0 || (caps.clearsViewportOnly == 0 && !wholeTarget)) {
    ClearQuadFallback(flags, color, depth, stencil, globalState);
    return;
  }
  device->Clear(flags, color, depth, stencil);
}

// Returns the state of the applied pass, or null when a device, an active sub-shader or the
// expected number of passes is lacking and nothing was drawn.
const uint32_t* ClearQuadFallback(uint32_t flags, const float* color, float, int32_t, ShaderRenderState* globalState) {
  RenderDevice* device = GetCurrentRenderDevice();
  ShaderData* data = gImmediateDrawData();
  const SubShader* subShader = data != nullptr ? data->GetActiveSubShader() : nullptr;
  if (device == nullptr || subShader == nullptr || subShader->passes.size != kClearQuadPassCount) return nullptr;
  DeviceMatrixScope matrices;
  matrices.Save(*device);
  SetUnitOrthoMatrices(kClearQuadNear, kClearQuadFar, *device);
  // The low three flag bits are the pass index, so flags of 5 take pass 5. This is why the pass
  // count is checked before any state is touched.
  ShaderPass* pass = subShader->passes[flags & 7u];
  const uint32_t* passState = pass->Apply(0, nullptr, globalState, nullptr, static_cast<int32_t>(flags & 7u), nullptr,
                                          nullptr);
  const bool userFlag = device->GetUserStateFlag();
  // Switched off for the quad only; the caller's value is read first and put back after the draw.
  device->SetUserStateFlag(false);
  device->ImmediateBegin(kTopologyQuads, reinterpret_cast<const int32_t*>(passState));
  const float white[4] = {1, 1, 1, 1};
  // A null colour clears to opaque white.
  const float* c = color != nullptr ? color : white;
  device->ImmediateColor(c[0], c[1], c[2], c[3]);
  // The unit projection set above maps 0 to 1 onto the whole viewport, so these four corners cover
  // it exactly.
  device->ImmediateVertex(0.0f, 0.0f, kScreenQuadDepth);
  device->ImmediateVertex(0.0f, 1.0f, kScreenQuadDepth);
  device->ImmediateVertex(1.0f, 1.0f, kScreenQuadDepth);
  device->ImmediateVertex(1.0f, 0.0f, kScreenQuadDepth);
  device->ImmediateEnd();
  device->SetUserStateFlag(userFlag);
  matrices.Restore();
  return passState;
}

// Sets no matrices itself: the corners run from 0 to 1, so the caller needs a projection in place
// that maps the unit square to the wanted area.
void DrawTexturedScreenQuad(RenderDevice& device, const uint32_t* passState, bool flipV, const FloatRect& rect) {
  float top = rect.y;
  float bottom = rect.y + rect.height;
  // For a rect with y 0.25 and height 0.5, top is 0.25 and bottom 0.75; flipped, the two change
  // places and the image turns over while the corners stay put.
  if (flipV) std::swap(top, bottom);
  device.ImmediateBegin(kTopologyQuads, reinterpret_cast<const int32_t*>(passState));
  device.ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
  // In immediate drawing a texture coordinate belongs to the vertex that follows it, so each pair
  // must keep this order. The colour is set once and holds for all four.
  device.ImmediateTexCoord(rect.x, top, 0.0f);
  device.ImmediateVertex(0.0f, 0.0f, kScreenQuadDepth);
  device.ImmediateTexCoord(rect.x, bottom, 0.0f);
  device.ImmediateVertex(0.0f, 1.0f, kScreenQuadDepth);
  device.ImmediateTexCoord(rect.x + rect.width, bottom, 0.0f);
  device.ImmediateVertex(1.0f, 1.0f, kScreenQuadDepth);
  device.ImmediateTexCoord(rect.x + rect.width, top, 0.0f);
  device.ImmediateVertex(1.0f, 0.0f, kScreenQuadDepth);
  device.ImmediateEnd();
}

void BindSurfaceList(RenderDevice& device, const SurfaceList& list) {
  RenderTargetSetup setup;
  // Zeroing leaves the colour slots beyond the count null and their actions 0.
  std::memset(&setup, 0, sizeof setup);
  const int32_t count = std::clamp(list.count, 0, kMaxColorSurfaces);
  for (int32_t i = 0; i < count; ++i) {
    setup.color[i] = list.colorSurfaces[i];
    TakePending(setup.color[i], &setup.colorPendingFirst[i], &setup.colorPendingSecond[i]);
  }
  setup.depth = list.depthSurface;
  TakePending(setup.depth, &setup.depthPending[0], &setup.depthPending[1]);
  setup.colorCount = count;
  setup.mipLevel = list.mipLevel;
  setup.cubeFace = list.face;
  setup.depthSlice = list.slice;
  setup.flags = list.flags;
  device.SetRenderTargets(setup);
}

bool ValidateRenderBufferList(int32_t count, const ScriptRenderBuffer* colorBuffers,
                              const ScriptRenderBuffer* depthBuffer) {
  // The message is chosen first; the exception is raised last, when nothing native is held.
  const char* message = nullptr;
  // Buffers past the maximum are not examined, in step with the binding functions, which clamp to
  // the same number.
  const int32_t used = std::min(count, kMaxScriptColorBuffers);
  if (count <= 0) {
    message = "No colour buffers were given";
  } else if (depthBuffer == nullptr || depthBuffer->surface == nullptr) {
    message = "The depth buffer is missing";
  } else if (colorBuffers == nullptr) {
    message = "A colour buffer is missing";
  } else {
    // The loop stops at the first problem, so the earliest faulty buffer decides the message.
    for (int32_t i = 0; i < used && message == nullptr; ++i) {
      const RenderSurface* surface = colorBuffers[i].surface;
      // Tested before the comparisons: at index 0 it ensures that the first surface, which later
      // rounds compare against, is not null.
      if (surface == nullptr) {
        message = "A colour buffer is missing";
      } else if (surface->backBuffer != colorBuffers[0].surface->backBuffer) {
        message = "Colour buffers cannot mix the screen's buffer with render textures";
      } else if (surface->backBuffer != depthBuffer->surface->backBuffer) {
        message = "The colour and depth buffers must all be the screen's or all be render textures'";
      }
    }
  }
  if (message == nullptr) return true;
  GetManagedAssetLookup().RaiseArgumentException(message);
  return false;
}

void SetRenderTargetsFromScriptHandles(int32_t count, const ScriptRenderBuffer* colorBuffers,
                                       const ScriptRenderBuffer& depthBuffer, int32_t mipLevel, int32_t face,
                                       int32_t slice) {
  const int32_t used = std::clamp(count, 0, kMaxScriptColorBuffers);
  int32_t loads[kMaxScriptColorBuffers] = {};
  int32_t stores[kMaxScriptColorBuffers] = {};
  for (int32_t i = 0; i < used; ++i) {
    uint8_t load = 0, store = 0;
    // The actions are taken here even if the call ends up activating no render target, so they do
    // not linger for a later bind.
    TakePending(colorBuffers[i].surface, &load, &store);
    loads[i] = load;
    stores[i] = store;
  }
  uint8_t depthLoad = 0, depthStore = 0;
  TakePending(depthBuffer.surface, &depthLoad, &depthStore);
  SetRenderTargetsFromScript(used, colorBuffers, depthBuffer, mipLevel, face, slice, loads, stores, depthLoad,
                             depthStore);
}

void SetRenderTargetsFromScript(int32_t count, const ScriptRenderBuffer* colorBuffers,
                                const ScriptRenderBuffer& depthBuffer, int32_t mipLevel, int32_t face, int32_t slice,
                                const int32_t* loadActions, const int32_t* storeActions, int32_t depthLoad,
                                int32_t depthStore) {
  // Clamped again because this function can also be called directly, with a count the handle
  // version has not limited.
  const int32_t used = std::clamp(count, 0, kMaxScriptColorBuffers);
  RenderTarget* owners[kMaxScriptColorBuffers] = {};
  for (int32_t i = 0; i < used; ++i) owners[i] = ResolveOwner(colorBuffers[i].owner);
  // The first buffer decides for the whole set. Without an owner or surface, or when it is the
  // screen's buffer, the active target is reset and the other buffers and actions are not used.
  if (used == 0 || owners[0] == nullptr || colorBuffers[0].surface == nullptr ||
      colorBuffers[0].surface->backBuffer != 0) {
    RenderTarget::SetActive(nullptr, 0, -1, 0, 0);
    return;
  }
  RenderTargetSetup setup;
  std::memset(&setup, 0, sizeof setup);
  setup.colorCount = used;
  for (int32_t i = 0; i < used; ++i) {
    setup.color[i] = colorBuffers[i].surface;
    // Only the low byte is kept, so a value of 0x102 is stored as 2.
    setup.colorPendingFirst[i] = static_cast<uint8_t>(loadActions[i] & 0xFF);
    setup.colorPendingSecond[i] = static_cast<uint8_t>(storeActions[i] & 0xFF);
  }
  setup.depth = depthBuffer.surface;
  setup.depthPending[0] = static_cast<uint8_t>(depthLoad & 0xFF);
  setup.depthPending[1] = static_cast<uint8_t>(depthStore & 0xFF);
  setup.mipLevel = mipLevel;
  setup.cubeFace = face;
  setup.depthSlice = slice;
  ApplyRenderSurfaceSetup(setup, owners, 0);
}

void WriteStageParameterValues(DynamicArray<uint8_t>& buffer, GpuProgramParameters** outLayouts,
                               GpuProgramBindings** outPrograms, const uint8_t** outPointers,
                               ShaderVariant* const* stagePrograms, const ShaderValueSheet* values,
                               const ShaderValueSheet* globalValues) {
  // Offsets are kept instead of pointers because writing a later stage can grow the buffer and
  // move its data.
  size_t offsets[kShaderStageCount] = {};
  for (int32_t stage = 0; stage < kShaderStageCount; ++stage) {
    outLayouts[stage] = nullptr;
    outPrograms[stage] = nullptr;
    outPointers[stage] = nullptr;
    ShaderVariant* variant = stagePrograms[stage];
    if (variant == nullptr) continue;
    // Where this stage's values start: if the stage before left the buffer at 64 bytes, the offset
    // is 64.
    offsets[stage] = buffer.size;
    variant->parameters.WriteResolvedValues(SheetValueSource(values, globalValues), buffer);
    outPrograms[stage] = variant->GetDeviceProgram();
    // Points into the variant itself, so the variant has to outlive the use of this array. A stage
    // without a variant keeps null in all three outputs.
    outLayouts[stage] = &variant->parameters;
  }
  for (int32_t stage = 0; stage < kShaderStageCount; ++stage) {
    // Formed once all stages are written and the data no longer moves. The pointers hold only
    // until the buffer is next resized or freed.
    if (outLayouts[stage] != nullptr) outPointers[stage] = buffer.data + offsets[stage];
  }
}
