// Small pieces of the target machinery that cameras, lights, scripts and the back-ends share:
// clearing the active target (through the device, or with a quad of the immediate-drawing shader
// where the device cannot clear part of its target), a textured screen quad, binding a list of
// surfaces, binding the render buffers scripts hand over (checked first; bad lists raise a managed
// exception), and packing the parameter values of a draw's six stages into one buffer. Everything
// runs on the thread that owns the current device.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "objects/core/object_ids.h"

class GpuProgramBindings;
class GpuProgramParameters;
class RenderDevice;
class RenderSurface;
class ShaderData;
class ShaderPass;
class ShaderValueSheet;
class ShaderVariant;
struct ShaderRenderState;

// Clear flags; the quad path draws pass flags & 7 of the immediate-drawing shader, which therefore
// has one pass per combination.
constexpr uint32_t kClearColor = 1;
constexpr uint32_t kClearDepth = 2;
constexpr uint32_t kClearStencil = 4;
constexpr int32_t kClearQuadPassCount = 8;
// The quad spans the unit square of an orthographic projection with this depth range, at this depth.
constexpr float kClearQuadNear = -1.0f;
constexpr float kClearQuadFar = 100.0f;
constexpr float kScreenQuadDepth = 0.0f;

// Where the quad path finds the immediate-drawing shader's parsed data. The default asks the
// built-in materials; tests set their own. Null restores the default.
using ImmediateDrawDataSource = ShaderData* (*)();
void SetImmediateDrawDataSource(ImmediateDrawDataSource source);

void ClearCurrentRenderTarget(uint32_t flags, const float* color, float depth, int32_t stencil,
                              ShaderRenderState* globalState);
// The pass state the quad was drawn with; null when nothing was drawn (no shader, or not 8 passes).
const uint32_t* ClearQuadFallback(uint32_t flags, const float* color, float depth, int32_t stencil,
                                  ShaderRenderState* globalState);
// A quad over the unit square with texture coordinates rect (x, y, width, height), flipped in v.
void DrawTexturedScreenQuad(RenderDevice& device, const uint32_t* passState, bool flipV, const FloatRect& rect);

// The back-ends' binding of a surface list: each surface's pending actions go into the set-up and
// are reset on the surface.
struct SurfaceList {
  int32_t count;
  RenderSurface* const* colorSurfaces;
  RenderSurface* depthSurface;
  int32_t mipLevel;
  int32_t face;
  int32_t slice;
  uint32_t flags;
};
// Entry point for callers outside the engine: nothing in game calls it.
void BindSurfaceList(RenderDevice& device, const SurfaceList& list);

// The render-buffer handle of scripts: the render target that owns the surface, and the surface.
struct ScriptRenderBuffer {
  GlobalObjectId owner;
  RenderSurface* surface;
};
constexpr int32_t kMaxScriptColorBuffers = 8;
// False after raising the managed exception (nothing was changed): an empty list, a missing depth
// or colour buffer or surface, colour surfaces that mix the back buffer with others, or a depth
// surface that differs from them in that.
// Entry point for scripts: no binding row of game checks script render buffers yet.
bool ValidateRenderBufferList(int32_t count, const ScriptRenderBuffer* colorBuffers, const ScriptRenderBuffer* depthBuffer);
// Takes the pending actions off the surfaces, then binds (SetRenderTargetsFromScript).
// Entry point for scripts: no binding row of game sets targets from script handles yet.
void SetRenderTargetsFromScriptHandles(int32_t count, const ScriptRenderBuffer* colorBuffers,
                                       const ScriptRenderBuffer& depthBuffer, int32_t mipLevel, int32_t face,
                                       int32_t slice);
// A list whose first buffer is the back buffer (or has no owner) makes the back buffer active.
void SetRenderTargetsFromScript(int32_t count, const ScriptRenderBuffer* colorBuffers,
                                const ScriptRenderBuffer& depthBuffer, int32_t mipLevel, int32_t face, int32_t slice,
                                const int32_t* loadActions, const int32_t* storeActions, int32_t depthLoad,
                                int32_t depthStore);

// For each stage with a variant: its resolved parameter values appended to buffer, its device
// program, its parameter layout and (after every append, since the buffer may move) a pointer to
// its values. The outputs of stages without a variant are null.
void WriteStageParameterValues(DynamicArray<uint8_t>& buffer, GpuProgramParameters** outLayouts,
                               GpuProgramBindings** outPrograms, const uint8_t** outPointers,
                               ShaderVariant* const* stagePrograms, const ShaderValueSheet* values,
                               const ShaderValueSheet* globalValues);
